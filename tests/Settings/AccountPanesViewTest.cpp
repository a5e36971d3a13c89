// The profile, writing style and account panes and the two account modals
// offscreen, plugged into a settings window over fakes: what they show, what
// is enabled when, what a click writes, and PNG renders to look at.
#include "Account/ScriptedAccountService.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/OTPField.h"
#include "DesignSystem/PillSecureField.h"
#include "DesignSystem/PillTextField.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/RevealToggle.h"
#include "Onboarding/FakeProfileSyncService.h"
#include "Settings/AccountPane.h"
#include "Settings/AccountProofFields.h"
#include "Settings/AccountPaneViewModel.h"
#include "Settings/AccountPanes.h"
#include "Settings/ChangePasswordModal.h"
#include "Settings/ChangePasswordViewModel.h"
#include "Settings/CommunicationPane.h"
#include "Settings/CommunicationPaneViewModel.h"
#include "Settings/DeleteAccountModal.h"
#include "Settings/DeleteAccountViewModel.h"
#include "Settings/ModalShell.h"
#include "Settings/ProfilePane.h"
#include "Settings/ProfilePaneViewModel.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsLoadNotice.h"
#include "Settings/SettingsModal.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsSegmented.h"
#include "Settings/SettingsSelect.h"
#include "Settings/SettingsText.h"
#include "Settings/SettingsTextField.h"
#include "Settings/SidebarItem.h"
#include "Settings/UserChip.h"
#include "Settings/UserMenu.h"
#include "DesignSystem/SecretFieldFocus.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "Contrast.h"
#include "QtPrinters.h"
#include "RenderCheck.h"
#include "SettingsWindowFixture.h"
#include "TestSupport.h"

using namespace solvane;
using solvane::test::ScriptedAccountService;

namespace {

using test::settingsGalleryDir;

// Fixture that builds the settings window over fakes. Each test starts with one profile and one
// writing style in the fake sync service, and pane and modal creation goes to AccountPanes. The
// panes and modals under test are therefore the real ones, while loading, saving and the account
// calls are scripted by the fakes.
class AccountPanesViewTest : public test::SettingsWindowFixture
{
protected:
    AccountPanesViewTest()
        : SettingsWindowFixture(/*reduceMotion=*/true)
    {
        // Set before any makeRoot, because the window fetches this record when it is built. The
        // tests expect its first value in the first text field and the chip, its second in the
        // second text field, and its fourth in the first select.
        sync->profile = UserProfile{"Ada Lovelace", "Engineer", "Analytical", "English (UK)", "French"};
        // The writing-style test expects "Professional" as the loaded tone, and expects the emoji
        // to stay "None" after a tone click, which shows that a click writes only its own row.
        sync->style.tone = QStringLiteral("Professional");
        sync->style.emoji = QStringLiteral("None");
        // Both callbacks forward to AccountPanes. The modal callback moves onClose through so the
        // built modal can close itself through the navigation.
        panes.pane = [](SettingsPane pane, SettingsRootView &root) { return AccountPanes::pane(pane, root); };
        panes.modal = [](SettingsModalKind kind, SettingsRootView &root, std::function<void()> onClose) {
            return AccountPanes::modal(kind, root, std::move(onClose));
        };
    }
    // The window goes first, and resetting it writes any typed but unsaved profile, as the first
    // test checks. Then held saves and fetches are released and settle runs their completions, so
    // no fake work is left pending when the fixture ends.
    ~AccountPanesViewTest() override
    {
        root.reset();
        // The empty body is intended: releaseOne is called until it reports nothing left, so every
        // held save is released however many there are.
        while (sync->releaseOne()) {
        }
        sync->releaseFetches();
        settle();
    }

    // Adds the fake sync to the fixture's default services, so the window's profile and
    // writing-style loads and saves reach `sync`.
    SettingsServices services() override
    {
        SettingsServices s = SettingsWindowFixture::services();
        s.profileSync = sync;
        return s;
    }

    // Tests that change failure flags or the session must do so before this call, since the window
    // loads when it is built.
    void makeRoot() { root = showRoot(panes); }

    // Opens the settings as the user menu would, selects the pane, lets events run, and casts the
    // modal's pane view to T. The result is null if another kind of pane is showing, so callers
    // ASSERT on it before use.
    template<typename T>
    T *shown(SettingsPane pane)
    {
        // Also called while the settings are already open, when a test switches from one pane to
        // another.
        root->navigation().openSettingsFromMenu();
        root->navigation().setModalSelection(pane);
        settle();
        return qobject_cast<T *>(root->settingsModal()->paneView());
    }

    // Shared with the window's services, so a test can read what was saved and flip failSaves or
    // failFetchProfile between steps.
    std::shared_ptr<FakeProfileSyncService> sync = std::make_shared<FakeProfileSyncService>();
    SettingsPaneFactory panes;
    // Owns the window. Resetting it closes the window, and the render loops reset it between
    // appearances.
    std::unique_ptr<SettingsRootView> root;
};

} // namespace

// Edits reach the chip at once, but reach the service only after typingPause on the fake clock.
TEST_F(AccountPanesViewTest, ProfileLoadsWithTheWindowFeedsTheChipAndSavesWhatIsTyped)
{
    makeRoot();
    EXPECT_EQ(root->chipName(), "Ada Lovelace") << "the profile loads with the window";
    auto *pane = shown<ProfilePane>(SettingsPane::profile);
    ASSERT_TRUE(pane);
    // Fields are found by index: text field 0 holds the name and select 0 holds the first
    // language.
    ASSERT_EQ(pane->textFields().size(), 3);
    ASSERT_EQ(pane->selects().size(), 2);
    EXPECT_EQ(pane->card()->heading(), "Profile");
    EXPECT_EQ(pane->textFields()[0]->lineEdit()->text(), "Ada Lovelace");
    EXPECT_EQ(pane->selects()[0]->valueText(), "English (UK)");
    EXPECT_TRUE(pane->textFields()[0]->isEnabled());
    EXPECT_TRUE(pane->notice()->isHidden());
    EXPECT_TRUE(pane->findChild<SettingsText *>("profileExplanation")->text().startsWith("Solvane uses communication"));

    QLineEdit *name = pane->textFields()[0]->lineEdit();
    name->setFocus();
    // Select-all followed by typing replaces the whole name, so the field reads "Grace" after five
    // keystrokes, and the chip follows each of them.
    name->selectAll();
    QTest::keyClicks(name, "Grace");
    EXPECT_EQ(root->chipName(), "Grace");
    // Advancing exactly typingPause after the last key lets the save run once. savedProfiles then
    // holds one entry, although five keys changed the text.
    clock->advance(ProfilePaneViewModel::typingPause);
    settle();
    EXPECT_EQ(sync->profile.name, "Grace");
    EXPECT_EQ(sync->savedProfiles.size(), 1u) << "one save for the whole word";

    // A failed save says so under the card until a save succeeds, also when
    // the pane is shown again; it is tried again without more typing.
    sync->failSaves = true;
    // With saves failing, "!" makes "Grace!". The save fails, the notice shows the message, and
    // its retry button stays hidden because the retry is scheduled rather than clicked.
    QTest::keyClicks(name, "!");
    clock->advance(ProfilePaneViewModel::typingPause);
    settle();
    EXPECT_EQ(pane->notice()->message(), "Couldn't save. Check your connection.");
    EXPECT_TRUE(pane->notice()->retryButton()->isHidden());
    // Closing and reopening builds a new pane. It still shows "Grace!" and the failure notice
    // while the service holds "Grace", so both the typed text and the failure outlive the pane
    // view.
    root->navigation().closeSettingsModal();
    settle();
    pane = shown<ProfilePane>(SettingsPane::profile);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->textFields()[0]->lineEdit()->text(), "Grace!");
    EXPECT_EQ(pane->notice()->message(), "Couldn't save. Check your connection.");
    EXPECT_FALSE(pane->notice()->isHidden());
    EXPECT_EQ(sync->profile.name, "Grace");
    sync->failSaves = false;
    // With saves working again, advancing by lastRetry lets the scheduled retry run: the notice
    // hides and the service gets "Grace!".
    clock->advance(SettingsRecordSync<UserProfile>::lastRetry);
    settle();
    EXPECT_TRUE(pane->notice()->isHidden());
    EXPECT_EQ(sync->profile.name, "Grace!");

    // Typed just before the window closes: saved all the same.
    name = pane->textFields()[0]->lineEdit();
    name->setFocus();
    // Moves the cursor to the end without selecting, so "?" is appended and gives "Grace!?".
    name->end(false);
    QTest::keyClicks(name, "?");
    // The clock is not advanced, so the typing pause never elapses; only closing the window can
    // have written the name.
    root.reset();
    settle();
    EXPECT_EQ(sync->profile.name, "Grace!?");
}

TEST_F(AccountPanesViewTest, AFailedProfileLoadDisablesTheFieldsAndOffersToTryAgain)
{
    // Set before makeRoot so that the fetch the window makes when it is built fails.
    sync->failFetchProfile = true;
    makeRoot();
    auto *pane = shown<ProfilePane>(SettingsPane::profile);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->textFields()[0]->isEnabled());
    EXPECT_FALSE(pane->selects()[1]->isEnabled());
    EXPECT_EQ(pane->notice()->message(), "Couldn't load your profile.");
    ASSERT_FALSE(pane->notice()->retryButton()->isHidden());
    // With no profile loaded, the chip shows the account's email address instead of a name.
    EXPECT_EQ(root->chipName(), "ada@example.com");

    sync->failFetchProfile = false;
    // Loads are no longer failing, so the retry click fetches again and the reload fills and
    // enables the fields.
    QTest::mouseClick(pane->notice()->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(pane->textFields()[0]->isEnabled());
    EXPECT_TRUE(pane->notice()->isHidden());
    EXPECT_EQ(pane->textFields()[1]->lineEdit()->text(), "Engineer");
    // Filling the fields from a load writes nothing back to the service.
    EXPECT_TRUE(sync->savedProfiles.empty());
}

TEST_F(AccountPanesViewTest, WritingStyleShowsTheLoadedChoicesAndAClickSavesIt)
{
    makeRoot();
    root->navigation().select(SettingsPane::communication);
    settle();
    // The writing-style pane is shown as home content, not inside the settings modal, so it is
    // read from homeContent.
    auto *pane = qobject_cast<CommunicationPane *>(root->homeContent());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->card()->heading(), "Writing style");
    // Five rows; row 0 is the tone, and its first chip is the one that writes "Casual".
    ASSERT_EQ(pane->rows().size(), 5);
    EXPECT_TRUE(pane->rows()[0]->isChosen("Professional"));
    EXPECT_EQ(pane->rows()[3]->options(), (QStringList{"Natural", "Polished", "Super Polished"}));
    QAbstractButton *casual = pane->rows()[0]->chips().first();
    QTest::mouseClick(casual, Qt::LeftButton);
    settle();
    EXPECT_EQ(sync->style.tone, "Casual");
    EXPECT_EQ(sync->style.emoji, "None");
    // A second click on the now chosen chip changes nothing, so savedStyles keeps its single
    // entry.
    QTest::mouseClick(casual, Qt::LeftButton);
    settle();
    EXPECT_EQ(sync->savedStyles.size(), 1u) << "the chosen chip again saves nothing";
}

TEST_F(AccountPanesViewTest, AccountPaneShowsTheAddressAndDisablesLogOutWhileSigningOut)
{
    makeRoot();
    auto *pane = shown<AccountPane>(SettingsPane::account);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->emailText()->text(), "ada@example.com");
    // Plain text, so the address is never read as rich text.
    EXPECT_EQ(pane->emailText()->textFormat(), Qt::PlainText);
    // A screen reader reads the address itself, not the row's title.
    QAccessibleInterface *email = QAccessible::queryAccessibleInterface(pane->emailText());
    ASSERT_TRUE(email);
    EXPECT_EQ(email->role(), QAccessible::StaticText);
    EXPECT_EQ(email->text(QAccessible::Name), "ada@example.com");
    // The row's title is only the description; the accessible name is the address itself.
    EXPECT_EQ(email->text(QAccessible::Description), "Email");
    EXPECT_TRUE(pane->logOutButton()->isEnabled());

    // A screen reader names every button of either modal, its cross too.
    const auto expectNamedButtons = [](QWidget *modal) {
        ASSERT_TRUE(modal);
        for (auto *button : modal->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(modal))
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(face);
            EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << button->metaObject()->className();
        }
    };
    QTest::mouseClick(pane->changePasswordButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(qobject_cast<ChangePasswordModal *>(root->currentModal()));
    expectNamedButtons(root->currentModal());
    // The change-password modal is closed through the navigation before the delete modal is opened
    // from the pane.
    root->navigation().setShowChangePassword(false);
    QTest::mouseClick(pane->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(qobject_cast<DeleteAccountModal *>(root->currentModal()));
    expectNamedButtons(root->currentModal());
    root->navigation().setShowDeleteAccount(false);
    settle();
    // Opening and closing both modals must not sign out.
    EXPECT_TRUE(account->calls.filter("signOut").isEmpty());

    // Holding signOut keeps the first call pending. The second click and the direct logOut that
    // follow then land while it is still running, and the call count must stay at one.
    account->hold("signOut");
    QTest::mouseClick(pane->logOutButton(), Qt::LeftButton);
    EXPECT_FALSE(pane->logOutButton()->isEnabled());
    QTest::mouseClick(pane->logOutButton(), Qt::LeftButton);
    root->logOut();
    EXPECT_EQ(account->calls.filter("signOut").size(), 1);
    account->release("signOut");
    // signedOut is the fixture's count of completed sign-outs; it reaches 1 only after the held
    // call is released.
    ASSERT_TRUE(test::waitUntil([&] { return signedOut == 1; }));
}

TEST_F(AccountPanesViewTest, ChangePasswordAsksForTheCurrentPasswordAndFollowsTheRules)
{
    makeRoot();
    root->navigation().setShowChangePassword(true);
    settle();
    auto *modal = qobject_cast<ChangePasswordModal *>(root->currentModal());
    ASSERT_TRUE(modal);
    ASSERT_TRUE(modal->currentField());
    // The fixture's default session has a password, so the modal asks for the current password and
    // shows no code field.
    EXPECT_FALSE(modal->codeField());
    EXPECT_EQ(modal->currentField()->label(), "Current password");
    EXPECT_EQ(modal->newField()->placeholder(), "••••••••");
    // Every field is empty, so submit starts disabled, and the last rule, "Passwords match",
    // starts in neutral500, the unmet color.
    EXPECT_FALSE(modal->submitButton()->isEnabled());
    ASSERT_EQ(modal->ruleTexts().size(), 4);
    EXPECT_EQ(modal->ruleTexts()[3]->text(), "Passwords match");
    EXPECT_EQ(modal->ruleTexts()[3]->currentColor(), DSColor::neutral500.resolve(modal));

    // "abcdefg1" typed twice turns rule 0 to neutral950 while rule 2 stays neutral500. Submit
    // stays disabled even with a current password given; the trailing "!" set next meets the
    // remaining rule.
    modal->newField()->setText("abcdefg1");
    modal->repeatField()->setText("abcdefg1");
    modal->currentField()->setText("old secret");
    EXPECT_EQ(modal->ruleTexts()[0]->currentColor(), DSColor::neutral950.resolve(modal));
    EXPECT_EQ(modal->ruleTexts()[2]->currentColor(), DSColor::neutral500.resolve(modal));
    EXPECT_FALSE(modal->submitButton()->isEnabled()) << "no special character";
    modal->newField()->setText("abcdefg1!");
    modal->repeatField()->setText("abcdefg1!");
    EXPECT_TRUE(modal->submitButton()->isEnabled());

    // A failure (the network, then a wrong current password): the sentence,
    // and every field keeps what was typed for the retry.
    for (const AccountError &error : {AccountError::network(), AccountError::invalidCredentials()}) {
        account->failures.emplace("reauthenticate", error);
        QTest::mouseClick(modal->submitButton(), Qt::LeftButton);
        settle();
        account->failures.clear();
        EXPECT_FALSE(modal->errorText()->isHidden());
        EXPECT_EQ(modal->currentField()->text(), "old secret");
        EXPECT_EQ(modal->newField()->text(), "abcdefg1!");
        EXPECT_EQ(modal->repeatField()->text(), "abcdefg1!");
        EXPECT_TRUE(modal->submitButton()->isEnabled());
    }
    // The sentence follows the latest failure, here the wrong current password.
    EXPECT_EQ(modal->errorText()->text(), "The current password is incorrect.");

    // Closed after a failure, the modal opens again with empty fields.
    root->navigation().setShowChangePassword(false);
    settle();
    root->navigation().setShowChangePassword(true);
    settle();
    modal = qobject_cast<ChangePasswordModal *>(root->currentModal());
    ASSERT_TRUE(modal);
    EXPECT_TRUE(modal->currentField()->text().isEmpty());
    EXPECT_TRUE(modal->newField()->text().isEmpty());
    EXPECT_TRUE(modal->repeatField()->text().isEmpty());
    EXPECT_TRUE(modal->errorText()->isHidden());

    modal->currentField()->setText("old secret");
    modal->newField()->setText("abcdefg1!");
    modal->repeatField()->setText("abcdefg1!");
    QTest::mouseClick(modal->submitButton(), Qt::LeftButton);
    settle();
    // Success swaps the modal to its done state: the card shrinks to doneHeight and the password
    // fields are gone, so newField returns null.
    ASSERT_TRUE(modal->doneButton());
    EXPECT_EQ(modal->shell()->cardRect().height(), ChangePasswordModal::doneHeight);
    EXPECT_FALSE(modal->newField());
    QTest::mouseClick(modal->doneButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(root->currentModal());
}

TEST_F(AccountPanesViewTest, ChangePasswordOfAnAccountWithoutPasswordUsesAMailedCode)
{
    // A session whose providers do not include a password makes the modal ask for a mailed code
    // instead of the current password.
    auto session = ScriptedAccountService::confirmed();
    session.providers = QStringList{"google"};
    account->session = session;
    makeRoot();
    root->navigation().setShowChangePassword(true);
    settle();
    auto *modal = qobject_cast<ChangePasswordModal *>(root->currentModal());
    ASSERT_TRUE(modal);
    EXPECT_FALSE(modal->currentField());
    ASSERT_TRUE(modal->codeField());
    ASSERT_TRUE(modal->sendCodeButton());
    QTest::mouseClick(modal->sendCodeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(account->calls.filter("sendReauthenticationCode").size(), 1);
    modal->newField()->setText("abcdefg1!");
    modal->repeatField()->setText("abcdefg1!");
    // The password rules are met, but submit waits for the code.
    EXPECT_FALSE(modal->submitButton()->isEnabled());
    modal->codeField()->setCode("123456");
    EXPECT_TRUE(modal->submitButton()->isEnabled());
    QTest::mouseClick(modal->submitButton(), Qt::LeftButton);
    settle();
    // The fake records each call as name:password:code, so the last entry shows both values went
    // in a single call.
    EXPECT_EQ(account->calls.filter("updatePasswordWithCode").last(), "updatePasswordWithCode:abcdefg1!:123456");
    EXPECT_TRUE(modal->doneButton());
}

TEST_F(AccountPanesViewTest, PasswordFieldsGiveNothingToTheClipboard)
{
    // A field built alone, with no window, to test only its own input handling.
    PillSecureField field(QStringLiteral("New password"), QStringLiteral("••••••••"), QString(), std::nullopt, false);
    field.show();
    QLineEdit *input = field.findChild<QLineEdit *>();
    ASSERT_TRUE(input);
    // Seeding the clipboard with a known text lets the test detect any write to it.
    QApplication::clipboard()->setText("before");
    input->setFocus();
    QTest::keyClicks(input, "secret1!");
    // Shown in clear, then selected, copied and cut.
    field.findChild<QAbstractButton *>()->click();
    ASSERT_EQ(input->echoMode(), QLineEdit::Normal);
    input->selectAll();
    QTest::keySequence(input, QKeySequence::Copy);
    // Copy and cut leave the clipboard as seeded, and cut leaves the text in place. Undo changes
    // nothing either.
    QTest::keySequence(input, QKeySequence::Cut);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(field.text(), "secret1!");
    QTest::keySequence(input, QKeySequence::Undo);
    EXPECT_EQ(field.text(), "secret1!");
    // With no context menu, there is no menu path to copy either.
    EXPECT_EQ(input->contextMenuPolicy(), Qt::NoContextMenu);
}

// The modals' password fields are password fields to whatever asks which
// field has the focus (a tap of the gesture key over our own window): while
// hidden and while shown in clear. The word the delete modal asks for is not.
TEST_F(AccountPanesViewTest, TheModalsPasswordFieldsCountAsSecretWithTheFocus)
{
    makeRoot();
    QWidget *window = root->window();
    // The window must be active for QApplication::focusWidget and the focus query to see the
    // field.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    root->navigation().setShowChangePassword(true);
    settle();
    auto *change = qobject_cast<ChangePasswordModal *>(root->currentModal());
    ASSERT_TRUE(change);
    // Focuses the QLineEdit inside a pill field, since the pill itself is not what takes the keys.
    const auto focusOn = [](QWidget *field) {
        QLineEdit *input = field->findChild<QLineEdit *>();
        input->setFocus(Qt::OtherFocusReason);
        return input;
    };
    // Each of the three fields must count as secret both while masked and after its reveal toggle
    // shows it in clear.
    for (PillSecureField *field : {change->currentField(), change->newField(), change->repeatField()}) {
        QLineEdit *input = focusOn(field);
        ASSERT_EQ(QApplication::focusWidget(), input);
        EXPECT_TRUE(secretFieldHasFocus()) << field->label().value_or(QString()).toStdString();
        field->findChild<QAbstractButton *>()->click();
        ASSERT_EQ(input->echoMode(), QLineEdit::Normal);
        EXPECT_TRUE(secretFieldHasFocus()) << field->label().value_or(QString()).toStdString() << ", shown in clear";
    }
    root->navigation().setShowChangePassword(false);
    settle();

    root->navigation().setShowDeleteAccount(true);
    settle();
    auto *remove = qobject_cast<DeleteAccountModal *>(root->currentModal());
    ASSERT_TRUE(remove);
    // The delete modal's current password counts as secret; the field where the confirmation word
    // is typed does not.
    focusOn(remove->proofFields()->currentField());
    EXPECT_TRUE(secretFieldHasFocus()) << "the current password";
    focusOn(remove->field());
    EXPECT_FALSE(secretFieldHasFocus()) << "the word DELETE";
}

TEST_F(AccountPanesViewTest, DeleteAccountNeedsTheWordAndTheCurrentPasswordAndShowsItsProgress)
{
    makeRoot();
    root->navigation().setShowDeleteAccount(true);
    settle();
    auto *modal = qobject_cast<DeleteAccountModal *>(root->currentModal());
    ASSERT_TRUE(modal);
    // The delete card has a fixed size, set by the modal's constants.
    EXPECT_EQ(modal->shell()->cardRect().size(), QSize(DeleteAccountModal::cardWidth, DeleteAccountModal::cardHeight));
    EXPECT_FALSE(modal->deleteButton()->isEnabled());
    EXPECT_EQ(modal->deleteButton()->accessibleName(), "Delete account");

    // The word is accepted with surrounding spaces and a tab; here, and in the code test with
    // "delete" in lower case, the button enables once the proof is given too.
    modal->field()->setText(" DELETE\t");
    EXPECT_FALSE(modal->deleteButton()->isEnabled()) << "the current password is asked too";
    ASSERT_TRUE(modal->proofFields()->currentField());
    EXPECT_EQ(modal->proofFields()->currentField()->label(), "Current password");
    EXPECT_FALSE(modal->proofFields()->codeField());
    modal->proofFields()->currentField()->setText("old secret");
    EXPECT_TRUE(modal->deleteButton()->isEnabled());
    // A scripted network failure on deleteAccount shows the sentence, keeps the word exactly as
    // typed, and enables the button again.
    account->failures.emplace("deleteAccount", AccountError::network());
    QTest::mouseClick(modal->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(modal->errorText()->text(), "Couldn't delete your account. Please try again.");
    EXPECT_EQ(modal->field()->text(), " DELETE\t");
    EXPECT_TRUE(modal->deleteButton()->isEnabled());

    account->failures.clear();
    // Holding the deletion keeps the modal in progress: the button is named "Deleting…", it and
    // the word field are disabled, and the earlier error is hidden.
    account->hold("deleteAccount");
    QTest::mouseClick(modal->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(modal->deleteButton()->accessibleName(), "Deleting…");
    EXPECT_FALSE(modal->deleteButton()->isEnabled());
    EXPECT_FALSE(modal->field()->isEnabled());
    EXPECT_TRUE(modal->errorText()->isHidden());
    account->release("deleteAccount");
    // Release completes the deletion and signs out; the button keeps its progress name, so it
    // never returns to a clickable label.
    ASSERT_TRUE(test::waitUntil([&] { return signedOut == 1; }));
    EXPECT_EQ(modal->deleteButton()->accessibleName(), "Deleting…");
    // Each of the two attempts proved the password again before deleting, so there are two
    // reauthenticate calls.
    EXPECT_EQ(account->calls.filter("reauthenticate:old secret").size(), 2);
}

TEST_F(AccountPanesViewTest, DeleteAccountOfAnAccountWithoutPasswordUsesAMailedCode)
{
    // With no password provider, the delete modal swaps the password field for a code field and a
    // send button.
    auto session = ScriptedAccountService::confirmed();
    session.providers = QStringList{"google"};
    account->session = session;
    makeRoot();
    root->navigation().setShowDeleteAccount(true);
    settle();
    auto *modal = qobject_cast<DeleteAccountModal *>(root->currentModal());
    ASSERT_TRUE(modal);
    EXPECT_FALSE(modal->proofFields()->currentField());
    ASSERT_TRUE(modal->proofFields()->codeField());
    ASSERT_TRUE(modal->proofFields()->sendCodeButton());
    modal->field()->setText("delete");
    QTest::mouseClick(modal->proofFields()->sendCodeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(account->calls.filter("sendReauthenticationCode").size(), 1);
    EXPECT_EQ(modal->proofFields()->codeHint()->text(), "We sent a code to your email address.");
    // The word and a sent code are not enough while the code field is empty.
    EXPECT_FALSE(modal->deleteButton()->isEnabled());
    modal->proofFields()->codeField()->setCode("123456");
    EXPECT_TRUE(modal->deleteButton()->isEnabled());
    QTest::mouseClick(modal->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return signedOut == 1; }));
    // Exactly one deletion ran, and it carried the typed code.
    EXPECT_EQ(account->calls.filter("deleteAccountWithCode"), QStringList{"deleteAccountWithCode:123456"});
}

TEST_F(AccountPanesViewTest, Renders)
{
    // Each appearance gets its own window under a scoped palette. The pass ends by resetting the
    // window and zeroing signedOut, because the delete click signs out.
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QString suffix = appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        makeRoot();
        // Settles, grabs the window, reports any render faults under name-suffix, and writes the
        // PNG into the gallery directory.
        auto save = [&](const QString &name) {
            settle();
            const QImage image = root->grab().toImage();
            const QStringList faults = test::renderFaults(*root, image);
            EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "-" << suffix.toStdString() << ":\n"
                                          << faults.join('\n').toStdString();
            EXPECT_TRUE(image.save(settingsGalleryDir() + QStringLiteral("/%1-%2.png").arg(name, suffix)));
        };
        root->navigation().select(SettingsPane::communication);
        save(QStringLiteral("pane-writing-style"));
        for (SettingsPane pane : {SettingsPane::profile, SettingsPane::account}) {
            root->navigation().openSettingsFromMenu();
            root->navigation().setModalSelection(pane);
            // The file name uses the pane's id, so each pane gets its own image.
            save(QStringLiteral("pane-") + SettingsPanes::id(pane));
        }
        // The address is read as it is drawn: visible, and at 4.5 : 1.
        if (auto *pane = qobject_cast<AccountPane *>(root->settingsModal()->paneView())) {
            QWidget *email = pane->emailText();
            ASSERT_TRUE(email->isVisible());
            ASSERT_FALSE(email->size().isEmpty());
            const QImage image = root->grab().toImage();
            const qreal scale = image.devicePixelRatio();
            // The grab is in device pixels, so the label's position in the window and its size are
            // both scaled. At a ratio of 2, a 100 by 20 label at (40, 60) is measured over 200 by
            // 40 pixels at (80, 120).
            const QRect area(email->mapTo(root.get(), QPoint(0, 0)) * scale, email->size() * scale);
            const auto contrast = test::measureContrast(image, area);
            EXPECT_GE(contrast.ratio, 4.5) << suffix.toStdString() << ": " << contrast.ink.name().toStdString()
                                           << " on " << contrast.background.name().toStdString();
        } else {
            ADD_FAILURE() << "no account pane";
        }
        root->navigation().setShowChangePassword(true);
        settle();
        if (auto *modal = qobject_cast<ChangePasswordModal *>(root->currentModal())) {
            // "abcdefg1" leaves one rule unmet, so the image shows met and unmet rule colors side
            // by side.
            modal->newField()->setText("abcdefg1");
            modal->repeatField()->setText("abcdefg1");
        }
        save(QStringLiteral("modal-change-password"));
        root->navigation().setShowChangePassword(false);
        root->navigation().setShowDeleteAccount(true);
        settle();
        if (auto *modal = qobject_cast<DeleteAccountModal *>(root->currentModal())) {
            modal->field()->setText("delete");
            // A session without a password has no current field, hence the check.
            if (auto *current = modal->proofFields()->currentField())
                current->setText("old secret");
            // Holding the deletion keeps the modal in its progress state for the image; it is
            // released once the image is saved.
            account->hold("deleteAccount");
            QTest::mouseClick(modal->deleteButton(), Qt::LeftButton);
        }
        save(QStringLiteral("modal-delete-account"));
        account->release("deleteAccount");
        root.reset();
        settle();
        signedOut = 0;
    }
}

using test::focusName;
using test::press;
using test::walkRound;

// A keyboard user in the settings: each part laid over the window (the user
// menu, the settings, a small modal) takes the focus as it opens, keeps Tab
// and Shift+Tab going round its own controls, each named and showing its
// focus, and gives the focus back to what opened it as it closes.
TEST_F(AccountPanesViewTest, EachLayerKeepsTheKeyboardAndGivesItBackToWhatOpenedIt)
{
    makeRoot();
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    settle();
    // Tab focus on the chip, as a keyboard user would reach it.
    root->userChip()->setFocus(Qt::TabFocusReason);

    press(Qt::Key_Space);
    settle();
    ASSERT_TRUE(root->navigation().menuOpen());
    EXPECT_EQ(QApplication::focusWidget(), root->userMenu()->settingsRow()) << "the menu opens on its first row";
    // Starting on the Settings row, the forward walk lists the next stop and ends back on the
    // start, so two rows give "Log out", "Settings".
    EXPECT_EQ(walkRound(root->userMenu(), true), QStringList({"Log out", "Settings"}));
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), root->userMenu()->logOutRow());
    press(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), root->userMenu()->settingsRow());

    press(Qt::Key_Return);
    settle();
    ASSERT_TRUE(root->navigation().isSettingsModalOpen());
    EXPECT_FALSE(root->navigation().menuOpen());
    EXPECT_EQ(root->keyboardLayer(), root->settingsModal());
    // Opening from the menu puts the focus on the title of the pane shown, here the profile pane.
    EXPECT_EQ(focusName(), SettingsPanes::title(SettingsPane::profile)) << "the settings open on the pane they show";
    const QStringList forward = walkRound(root->settingsModal(), true);
    EXPECT_TRUE(forward.contains("Close settings")) << forward.join(", ").toStdString();
    EXPECT_TRUE(forward.contains("Native language")) << forward.join(", ").toStdString();
    // Worked case: forward from the title T is [a, b, c, T] and backward is [c, b, a, T].
    // Reversing gives [T, a, b, c]; dropping the first and appending T gives [a, b, c, T], the
    // forward list.
    QStringList backward = walkRound(root->settingsModal(), false);
    std::reverse(backward.begin(), backward.end());
    backward.removeFirst();
    backward.append(SettingsPanes::title(SettingsPane::profile));
    EXPECT_EQ(backward, forward) << "Shift+Tab goes the way back";

    root->navigation().setModalSelection(SettingsPane::account);
    settle();
    for (const char *opener : {"changePassword", "deleteAccount"}) {
        SCOPED_TRACE(opener);
        // The openers are found by object name inside the settings modal.
        auto *button = root->settingsModal()->findChild<QAbstractButton *>(QLatin1String(opener));
        ASSERT_TRUE(button);
        button->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        settle();
        QWidget *modal = root->currentModal();
        ASSERT_TRUE(modal);
        EXPECT_EQ(root->keyboardLayer(), modal);
        // Opening a modal moves the focus inside it, so keys go to the modal and not to the pane
        // beneath.
        ASSERT_TRUE(modal->isAncestorOf(QApplication::focusWidget())) << "the modal opens without the focus";
        const QStringList stops = walkRound(modal, true);
        EXPECT_TRUE(stops.contains("Show password")) << stops.join(", ").toStdString();
        // What a click elsewhere would have focused under the modal is no
        // stop either.
        button->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(modal->isAncestorOf(QApplication::focusWidget())) << "the focus rests under the modal";
        // Escape closes only the modal, and the focus returns to the button that opened it.
        press(Qt::Key_Escape);
        settle();
        EXPECT_FALSE(root->currentModal());
        EXPECT_TRUE(root->navigation().isSettingsModalOpen()) << "Escape closed more than the modal";
        EXPECT_EQ(QApplication::focusWidget(), button) << "the focus went to " << focusName().toStdString();
    }

    // A second Escape closes the settings, and the focus goes to the chip whose menu opened them,
    // not to the menu row.
    press(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(root->navigation().isSettingsModalOpen());
    EXPECT_EQ(QApplication::focusWidget(), root->userChip())
        << "the settings give the focus back to the chip whose menu opened them, not to "
        << focusName().toStdString();
}

// Escape closes the innermost thing open, one at a time: a list dropped
// down, then the settings; and a list never stays up over a part that
// closed under it.
TEST_F(AccountPanesViewTest, EscapeClosesAnOpenListFirstAndAListGoesWithItsLayer)
{
    makeRoot();
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    auto *pane = shown<ProfilePane>(SettingsPane::profile);
    ASSERT_TRUE(pane);
    SettingsSelect *select = nullptr;
    // The select is picked by its face's accessible name, not by its position among the pane's
    // selects.
    for (auto *candidate : pane->findChildren<SettingsSelect *>()) {
        if (candidate->face()->accessibleName() == "Native language")
            select = candidate;
    }
    ASSERT_TRUE(select);
    select->face()->setFocus(Qt::TabFocusReason);

    press(Qt::Key_Space);
    ASSERT_TRUE(select->isOpen());
    // QPointer because the list may be deleted as it closes; the checks that follow accept either
    // a null or a hidden list.
    QPointer<QWidget> list = select->list();
    ASSERT_TRUE(list);
    // The list is a window of its own, with the keyboard while it is up.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(select->isOpen());
    EXPECT_TRUE(!list || !list->isVisible());
    EXPECT_TRUE(root->navigation().isSettingsModalOpen()) << "Escape closed the settings with the list";
    // After Escape the focus returns to the select's face, and the settings stay open.
    EXPECT_EQ(QApplication::focusWidget(), select->face()) << focusName().toStdString();

    press(Qt::Key_Space);
    ASSERT_TRUE(select->isOpen());
    list = select->list();
    // The list is reopened, then the settings are closed under it; the list must close with them.
    root->navigation().closeSettingsModal();
    settle();
    EXPECT_TRUE(!list || !list->isVisible()) << "the list outlived the settings it was dropped from";
    EXPECT_FALSE(select->isOpen());
}

// Renders, light and dark, of the focus on each kind of control of the
// settings: one sheet of the controls, each with what lies around it.
TEST_F(AccountPanesViewTest, FocusOnEachKindOfControlRenders)
{
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QString suffix = appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        const test::ScopedApplicationPalette palette(DSAppearance::palette(appearance));
        makeRoot();
        root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        QList<QImage> tiles;
        // `control` takes the focus; the tile is `around` (else the control)
        // with a margin.
        const auto shoot = [&](QWidget *control, QWidget *around = nullptr) {
            ASSERT_TRUE(control);
            control->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(control->hasFocus()) << control->metaObject()->className();
            QWidget *frame = around ? around : control;
            const QRect area = QRect(frame->mapTo(root.get(), QPoint(0, 0)), frame->size()).adjusted(-12, -10, 12, 10);
            tiles << root->grab(area).toImage();
        };
        shoot(root->userChip());
        root->navigation().setMenuOpen(true);
        settle();
        // The menu row is framed by the whole menu, so its neighbours show.
        shoot(root->userMenu()->settingsRow(), root->userMenu());
        root->navigation().setMenuOpen(false);
        auto *profile = shown<ProfilePane>(SettingsPane::profile);
        ASSERT_TRUE(profile);
        shoot(root->settingsModal()->closeButton());
        // value returns null when the index is absent, and shoot's ASSERT reports that.
        shoot(root->settingsModal()->sidebarItems().value(1));
        shoot(profile->findChildren<QLineEdit *>().value(0));
        shoot(profile->findChildren<SettingsSelect *>().value(0)->face());
        auto *style = shown<CommunicationPane>(SettingsPane::communication);
        ASSERT_TRUE(style && !style->rows().isEmpty());
        SettingsSegmented *chips = style->rows().constFirst();
        for (QAbstractButton *chip : chips->chips()) {
            // The first unchosen chip is used, so the chosen chip's styling does not mask the
            // focus ring.
            if (!chips->isChosen(chip->text())) {
                shoot(chip, chips);
                break;
            }
        }
        auto *pane = shown<AccountPane>(SettingsPane::account);
        ASSERT_TRUE(pane);
        shoot(pane->changePasswordButton());
        shoot(pane->logOutButton());
        root->navigation().setShowChangePassword(true);
        settle();
        auto *modal = qobject_cast<ChangePasswordModal *>(root->currentModal());
        ASSERT_TRUE(modal && modal->newField());
        // The reveal toggle is framed by its whole password field.
        shoot(modal->newField()->findChild<RevealToggle *>(), modal->newField());
        root->navigation().setShowChangePassword(false);

        // Two columns, as wide as the widest tile each.
        int width = 0;
        // Column width is the widest tile in logical pixels; a 300 pixel wide tile at a ratio of 2
        // counts as 150.
        for (const QImage &tile : std::as_const(tiles))
            width = std::max(width, int(tile.width() / tile.devicePixelRatio()));
        int height = 0;
        // Tiles go in pairs; each row is as tall as the taller tile of its pair.
        for (qsizetype i = 0; i < tiles.size(); i += 2) {
            int row = 0;
            for (qsizetype j = i; j < std::min(i + 2, tiles.size()); ++j)
                row = std::max(row, int(tiles[j].height() / tiles[j].devicePixelRatio()));
            height += row;
        }
        // The sheet is in logical pixels, so drawImage scales each high-density tile down into its
        // logical-size rectangle.
        QImage sheet(QSize(2 * width, height), QImage::Format_ARGB32);
        sheet.fill(DSColor::neutral50.resolve(root.get()));
        QPainter painter(&sheet);
        int y = 0;
        for (qsizetype i = 0; i < tiles.size(); i += 2) {
            int row = 0;
            for (qsizetype j = i; j < std::min(i + 2, tiles.size()); ++j) {
                const QSize size = tiles[j].size() / tiles[j].devicePixelRatio();
                // j - i is 0 or 1, which puts the tile in the left or right column.
                painter.drawImage(QRect(QPoint(int(j - i) * width, y), size), tiles[j]);
                row = std::max(row, size.height());
            }
            y += row;
        }
        painter.end();
        EXPECT_TRUE(sheet.save(settingsGalleryDir() + QStringLiteral("/focus-on-each-control-%1.png").arg(suffix)));
        root.reset();
        settle();
    }
}
