#pragma once

#include "BackendContext.h"
#include "Routes.h"

namespace backend {

// Local-only pages: the mailbox, what the AI proxy received, the checkout and
// billing-portal pages, and the site page that redirects fall back to.
class LocalPages {
public:
    explicit LocalPages(BackendContext &context);
    void install(Routes &routes);

private:
    BackendContext &m_context;
};

} // namespace backend
