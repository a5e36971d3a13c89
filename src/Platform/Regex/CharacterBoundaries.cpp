/*
 * Answers whether a UTF-16 offset falls on a grapheme-cluster boundary, settling pairs of ASCII
 * characters directly and passing the rest to ICU. Each thread builds one character break iterator
 * and shares it. Each object lazily wraps its text in a UText that it caches in m_impl, and it
 * points the shared iterator at that UText on every call. When ICU cannot be used, the only thing
 * it refuses to split is a surrogate pair.
 */
#include "Platform/Regex/CharacterBoundaries.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace solvane {

namespace {
// Creating a break iterator loads rule data; keep one per thread.
icu::BreakIterator *threadIterator()
{
    // The lambda runs once per thread, so a failed creation stays null for that thread and every
    // later call takes the surrogate fallback.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

bool isPlainAscii(QChar c) { return c.unicode() < 0x80; }
} // namespace

struct CharacterBoundaries::Impl
{
    UText *utext = nullptr;
    ~Impl() { utext_close(utext); }
};

CharacterBoundaries::CharacterBoundaries(QStringView text)
    : m_text(text)
{
}

CharacterBoundaries::~CharacterBoundaries() = default;

bool CharacterBoundaries::isBoundary(qsizetype offset) const
{
    // The ends count as boundaries and anything outside them does not. For a size of 5, offsets 0
    // and 5 give true, while -1 and 6 give false.
    if (offset <= 0 || offset >= m_text.size())
        return offset == 0 || offset == m_text.size();
    // Between two ASCII characters other than CR LF there is always a boundary;
    // this keeps the common case away from ICU.
    const QChar before = m_text[offset - 1];
    const QChar after = m_text[offset];
    // In "a\r\nb", offset 2 lies between CR and LF and gives false, while offset 1 gives true.
    if (isPlainAscii(before) && isPlainAscii(after))
        return !(before == u'\r' && after == u'\n');

    icu::BreakIterator *iterator = threadIterator();
    if (!iterator)
        return !after.isLowSurrogate();
    if (!m_impl) {
        auto impl = std::make_unique<Impl>();
        UErrorCode status = U_ZERO_ERROR;
        impl->utext = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(m_text.utf16()), m_text.size(),
                                       &status);
        if (U_FAILURE(status))
            return !after.isLowSurrogate();
        // The cache is filled from a const method, which is why the const_cast is needed.
        const_cast<CharacterBoundaries *>(this)->m_impl = std::move(impl);
    }
    UErrorCode status = U_ZERO_ERROR;
    // The text is set again on every call because the iterator is shared by every object on this
    // thread.
    iterator->setText(m_impl->utext, status);
    if (U_FAILURE(status))
        return !after.isLowSurrogate();
    return iterator->isBoundary(int32_t(offset));
}

} // namespace solvane
