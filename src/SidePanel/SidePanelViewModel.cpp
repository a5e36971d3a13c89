/*
 * Builds the side panel's three buttons once, in top-to-bottom order. Each button pairs a shortcut
 * action with an icon and a label.
 */
#include "SidePanel/SidePanelViewModel.h"

#include "SidePanel/SidePanelImages.h"

namespace solvane {

SidePanelViewModel::SidePanelViewModel()
    : m_buttons{
          {ShortcutAction::instantRewrite, SidePanelImages::glyphIcon(), QStringLiteral("Rewrite")},
          {ShortcutAction::screenshotPopup, SidePanelImages::voiceIcon(), QStringLiteral("Reply with audio")},
          {ShortcutAction::popupPrompt, SidePanelImages::keyboardIcon(), QStringLiteral("Reply with text")},
      }
{
}

} // namespace solvane
