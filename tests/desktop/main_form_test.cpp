/*
 * Drives the main window on top of a live core (the CoreTest fixture) and checks both what a user
 * sees and what ends up in the settings file. The fixture records the shell's tray requests
 * instead of sending them. It creates the form only on first use, so each test writes its ini file
 * first, and Tick calls the status timer handler directly; that handler copies core state (log
 * slots, message, error counters, tariff, addresses, times) into the controls. Free helpers
 * measure text through GDI and walk the control tree for cut or covered controls. TLockedFile
 * makes ini writes fail, and those tests check that Application.OnException receives the failure
 * instead of it escaping.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/md5.h"
#include "core/settings.h"
#include "desktop/main_form.h"
#include "desktop/tray_icon.h"
#include "desktop/tray_shell.h"
#include "platform/forms/button.h"
#include "platform/forms/check_box.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/edit.h"
#include "platform/forms/group_box.h"
#include "platform/forms/image.h"
#include "platform/forms/label.h"
#include "platform/forms/list_box.h"
#include "platform/forms/menus.h"
#include "platform/forms/page_control.h"
#include "platform/forms/status_bar.h"
#include "platform/ini_file.h"
#include "tests/core/core_fixture.h"
#include "tests/support/message_pump.h"

using namespace std::chrono_literals;

namespace {

// The core's data module (CoreTest) and the main window on top of it; the
// shell's tray requests are recorded instead of sent.
class MainFormTest : public CoreTest {
protected:
  // The recording hook is installed before the base SetUp runs, so a tray request made at any
  // point of setup or of the test lands in shellRequests_ and balloons_.
  void SetUp() override
  {
    // A balloon is a NIM_MODIFY request that carries NIF_INFO; its title, text, timeout and icon
    // flags are copied out at once because the structure belongs to the caller. Returning TRUE
    // reports every request to the program as accepted.
    TrayShell().NotifyIcon = [this](DWORD message, NOTIFYICONDATAA* data) {
      shellRequests_.push_back(message);
      if (message == NIM_MODIFY && (data->uFlags & NIF_INFO) != 0)
        balloons_.push_back({data->szInfoTitle, data->szInfo, data->uTimeout, data->dwInfoFlags});
      return TRUE;
    };
    CoreTest::SetUp();
    // Cleared here so a message remembered as shown from earlier work does not stop the first tick
    // of this test from showing one.
    ShownMessageText.clear();
  }
  // The base TearDown destroys the form, so the check after it proves that destroying the form
  // also resets the global MainForm reference. The tray hook and the popup track function are
  // reset last, so later tests get the default shell calls.
  void TearDown() override
  {
    CoreTest::TearDown();
    EXPECT_EQ(nullptr, MainForm) << "the reference goes with the form";
    ResetTrayShell();
    TPopupMenu::SetTrackFunction(nullptr);
  }

  // Made after the test has written its ini file: FormCreate reads it.
  TMainForm* Form()
  {
    // Created only on the first call, not in SetUp: FormCreate reads the ini, so calling Form()
    // before WriteAccountIni would load whatever file is there at that moment.
    if (form_ == nullptr)
      form_ = application_->CreateForm<TMainForm>();
    return form_;
  }
  // Calls the timer handler directly with a null sender, so a test gets exactly one status refresh
  // with no message loop and no waiting on a real timer.
  void Tick() { Form()->StatusTimerTimer(nullptr); }
  // As the shell reports a double-click on the tray icon.
  void DoubleClickTrayIcon()
  {
    // Down, up, double-click, up is the order in which the shell reports a double-click. Each
    // event goes to the shared tray handler window with the form's icon identifier as wParam, the
    // same way the shell's callback messages arrive.
    for (LPARAM event : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
      SendMessageA(SharedTrayHandler->Handle(), TTrayIcon::CallbackMessage, Form()->TrayIcon->Identifier(), event);
  }
  std::string Ini(const char* section, const char* key) const
  {
    // The "(none)" default tells a missing key apart from an empty value, so tests can prove that
    // a key was never written.
    return TIniFile(ConfigFilePath()).ReadString(section, key, "(none)");
  }
  // The balloons shown, without the requests that only take one away.
  std::vector<std::string> BalloonTexts() const
  {
    // Requests with an empty text only take a balloon away and are skipped. For example, a message
    // that is set and then cleared leaves two recorded requests but one text.
    std::vector<std::string> texts;
    for (const auto& balloon : balloons_)
      if (!balloon.Text.empty())
        texts.push_back(balloon.Text);
    return texts;
  }

  // The fields of one recorded balloon request, copied from NOTIFYICONDATAA.
  struct TBalloon {
    std::string Title, Text;
    UINT Timeout;
    DWORD Flags;
  };
  std::vector<TBalloon> balloons_;
  std::vector<DWORD> shellRequests_;
  TMainForm* form_ = nullptr;
};

// The ini asks for German, so the settings tab carries its German caption. After start-up the
// update timer runs while the detection timer is still off.
TEST_F(MainFormTest, StartUpLoadsTheConfigurationSetsTheCaptionAndStartsTheCore)
{
  WriteAccountIni("Language=D\r\n");
  TMainForm* form = Form();
  EXPECT_EQ("Korvalind-Poster GUI 4.3", form->Caption());
  EXPECT_EQ("D", LanguageCode);
  EXPECT_EQ("Einstellungen", form->ConfigSheet->Caption());
  EXPECT_EQ("Log", form->LogsSheet->Caption());
  EXPECT_EQ(form->StateSheet, form->PageControl1->ActivePage());
  EXPECT_TRUE(form->LogsSheet->TabVisible());
  EXPECT_EQ("GUI", ModeName);
  EXPECT_EQ("MERVAT430W", ClientAuthCode);
  EXPECT_TRUE(core_->TimerSetIP->Enabled());
  EXPECT_FALSE(core_->TimerMyIP->Enabled());
}

// With CONFIGERROR=1 the start routine leaves every lookup timer off and only re-arms the update
// timer. The update button then clears the flag in memory and in the file, writes DEACTIVATED=0 as
// well, starts the endpoint lookup at 100 ms and asks for an update in 2500 ms.
TEST_F(MainFormTest, ConfigurationErrorHoldsTheCoreBackUntilTheUpdateButton)
{
  WriteAccountIni("CONFIGERROR=1\r\n");
  TMainForm* form = Form();
  for (TTimer* timer :
       {core_->TimerMyIP, core_->TimerDNSCheck, core_->TimerDNSRandom, core_->TimerDNS, core_->TimerSleep})
    EXPECT_FALSE(timer->Enabled()) << timer->Name();
  EXPECT_TRUE(core_->TimerSetIP->Enabled()) << "the start routine switches the update timer on again";
  Tick();
  EXPECT_EQ(ConfigErrorTextEnglish, form->lbMess->Caption());

  form->btnLastSetIPClick(nullptr);
  EXPECT_FALSE(ConfigError);
  EXPECT_EQ("0", Ini(AccountSection, "CONFIGERROR"));
  EXPECT_EQ("0", Ini(AccountSection, "DEACTIVATED"));
  EXPECT_TRUE(core_->TimerDNS->Enabled());
  EXPECT_EQ(100u, core_->TimerDNS->Interval());
  EXPECT_EQ(2500u, core_->TimerSetIP->Interval());
}

// The button always clears ConfigError in memory and asks for an update in 2500 ms. It writes both
// file flags as 0 and restarts the lookup at 100 ms only when a flag was set; with neither flag
// set the file keeps no such keys ("(none)").
TEST_F(MainFormTest, UpdateButtonClearsTheIniFlagsAndRestartsTheLookupsOnlyWhileAFlagIsSet)
{
  WriteAccountIni();
  TMainForm* form = Form();
  const struct {
    bool ConfigError, Deactivated;
    const char* IniFlags;  // CONFIGERROR and DEACTIVATED in the file afterwards
    bool LookupsRestarted;
  } states[] = {
      {false, false, "(none)", false},
      {true, false, "0", true},
      {false, true, "0", true},
      {true, true, "0", true},
  };
  for (const auto& state : states) {
    // Names the row in failure output, for example "10" for ConfigError alone.
    const std::string flags = std::to_string(state.ConfigError) + std::to_string(state.Deactivated);
    WriteAccountIni();
    ConfigError = state.ConfigError;
    Deactivated = state.Deactivated;
    // Each row starts with the lookup timer off at 1000 ms and the update timer at 5000 ms, so a
    // restart shows as enabled at 100 ms and the update request as a change to 2500 ms.
    core_->TimerDNS->SetEnabled(false);
    core_->TimerDNS->SetInterval(1000);
    core_->TimerSetIP->SetInterval(5000);
    form->btnLastSetIPClick(nullptr);
    EXPECT_EQ(state.IniFlags, Ini(AccountSection, "CONFIGERROR")) << flags;
    EXPECT_EQ(state.IniFlags, Ini(AccountSection, "DEACTIVATED")) << flags;
    EXPECT_FALSE(ConfigError) << flags;
    EXPECT_EQ(state.Deactivated, Deactivated) << flags << ": only the file's flag is cleared";
    EXPECT_EQ(state.LookupsRestarted, core_->TimerDNS->Enabled()) << flags;
    EXPECT_EQ(state.LookupsRestarted ? 100u : 1000u, core_->TimerDNS->Interval()) << flags;
    EXPECT_TRUE(core_->TimerSetIP->Enabled()) << flags;
    EXPECT_EQ(2500u, core_->TimerSetIP->Interval()) << flags << ": an update soon";
  }
}

// The first tick moves the start lines into the list, so the count taken after it leaves them out.
// Ten lines are then logged, and the next tick may add only nine, in the order they were logged.
TEST_F(MainFormTest, AtMostNineLogLinesPerTickInSlotOrder)
{
  WriteAccountIni();
  TMainForm* form = Form();
  Tick();
  const int before = form->lstLogs->Items.Count();
  // Raised to debug so the lines logged below at the low level are not filtered out before they
  // reach the slots.
  LogLevel = LogDebug;
  for (int i = 1; i <= 10; ++i)
    LogMessage(">>>>>    line " + std::to_string(i), LogLow);
  Tick();
  ASSERT_EQ(before + 9, form->lstLogs->Items.Count());
  // date, two blanks, time (which may carry an AM/PM marker), three blanks
  const std::regex entry(R"(\S+  \S+(?: \S+)?   >>>>>    line (\d+))");
  for (int i = 0; i < 9; ++i) {
    std::smatch match;
    const std::string& line = form->lstLogs->Items[before + i];
    ASSERT_TRUE(std::regex_match(line, match, entry)) << line;
    EXPECT_EQ(std::to_string(i + 1), match[1].str());
  }
  // The tick leaves every slot empty, though only nine of the ten lines reached the list.
  for (const auto& slot : LogSlots)
    EXPECT_TRUE(slot.empty());
}

// One entry per tick for 40 ticks: the list keeps LogListMax (25) entries, dropping the oldest, so
// it runs from entry 16 (40 - 25 + 1) to entry 40.
TEST_F(MainFormTest, LogListKeepsTheNewest25Entries)
{
  WriteAccountIni();
  TMainForm* form = Form();
  for (int i = 1; i <= 40; ++i) {
    LogSlots[0] = "entry " + std::to_string(i);
    Tick();
  }
  ASSERT_EQ(LogListMax, form->lstLogs->Items.Count());
  EXPECT_THAT(form->lstLogs->Items[0], testing::EndsWith("   entry 16"));
  EXPECT_THAT(form->lstLogs->Items[24], testing::EndsWith("   entry 40"));
}

// "Unbekannt" is shown until a known code arrives. After that, a code in lower case, of one or
// three letters, an unknown pair or an empty code leaves the last known caption in place.
TEST_F(MainFormTest, TariffLabelShowsOnlyKnownTwoLetterCodes)
{
  WriteAccountIni();
  TMainForm* form = Form();
  Tick();
  EXPECT_EQ("Unbekannt", form->lbTarif->Caption());
  TariffCode = "HB";
  Tick();
  EXPECT_EQ("Heartbeat B", form->lbTarif->Caption());
  for (const char* code : {"hb", "PBX", "P", "ZZ", ""}) {
    TariffCode = code;
    Tick();
    EXPECT_EQ("Heartbeat B", form->lbTarif->Caption()) << code;
  }
}

// Two ticks on the same message pop one balloon; a new text pops another. Each balloon shows a
// 20-second info balloon with a fixed title. Clearing the message sends one more request with
// empty text, so the count of shown texts stays at two.
TEST_F(MainFormTest, OneBalloonPerChangeOfTheServerMessage)
{
  WriteAccountIni();
  Form();
  Tick();
  EXPECT_TRUE(BalloonTexts().empty()) << "an empty message pops no balloon";
  MessageText = "Wartung heute Nacht";
  Tick();
  Tick();
  MessageText = "Wartung beendet";
  Tick();
  EXPECT_THAT(BalloonTexts(), testing::ElementsAre("Wartung heute Nacht", "Wartung beendet"));
  ASSERT_FALSE(balloons_.empty());
  EXPECT_EQ("Korvalind", balloons_.back().Title);
  EXPECT_EQ(20000u, balloons_.back().Timeout);
  EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), balloons_.back().Flags);
  const auto requests = balloons_.size();
  MessageText.clear();
  Tick();
  EXPECT_GT(balloons_.size(), requests);
  EXPECT_EQ("", balloons_.back().Text) << "an emptied message takes the balloon away";
  EXPECT_EQ(2u, BalloonTexts().size());
}

// The label shows the server message unless ConfigError is set; Deactivated outranks both.
// Switching the language later shows the same state's text in English on the next tick.
TEST_F(MainFormTest, MessageLabelPrefersDeactivatedThenConfigurationErrorThenServerMessage)
{
  WriteAccountIni("Language=D\r\n");
  TMainForm* form = Form();
  MessageText = "Hallo";
  Tick();
  EXPECT_EQ("Hallo", form->lbMess->Caption());
  ConfigError = true;
  Tick();
  EXPECT_EQ(ConfigErrorTextGerman, form->lbMess->Caption());
  Deactivated = true;
  Tick();
  EXPECT_EQ(DeactivatedTextGerman, form->lbMess->Caption());
  ConfigError = false;
  form->ApplyLanguage("E");
  Tick();
  EXPECT_EQ(DeactivatedTextEnglish, form->lbMess->Caption());
}

// The address turns red (TColor 255) while either error counter is non-zero. The last row, back at
// 0 and 0, proves that the normal colour returns.
TEST_F(MainFormTest, AddressTurnsRedWhileAnUpdateOrDetectionHasFailed)
{
  WriteAccountIni();
  TMainForm* form = Form();
  // In this order: the colour comes back once both counters are 0 again.
  const struct {
    int UpdateErrors, DetectErrors;
    TColor Colour;
  } states[] = {
      {0, 0, clGradientActiveCaption},
      {0, 1, TColor{255}},
      {2, 0, TColor{255}},
      {0, 0, clGradientActiveCaption},
  };
  for (const auto& state : states) {
    UpdateErrorCount = state.UpdateErrors;
    DetectErrorCount = state.DetectErrors;
    Tick();
    EXPECT_EQ(state.Colour, form->lbIPAddress->Font.Color()) << state.UpdateErrors << " " << state.DetectErrors;
  }
}

// Showing the tab reads Offline from the ini. When the value differs from the box, the box
// changes, its click handler writes the value back, and the timer drops from 5000 to 2500 ms to
// ask for an update.
TEST_F(MainFormTest, StatusTabShowFollowsTheIniOfflineValue)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->StateSheetShow(nullptr);
  EXPECT_FALSE(form->chkOffline->Checked());
  core_->TimerSetIP->SetInterval(5000);
  TIniFile(ConfigFilePath()).WriteBool(AccountSection, "Offline", true);
  form->StateSheetShow(nullptr);
  EXPECT_TRUE(form->chkOffline->Checked());
  EXPECT_EQ("1", Ini(AccountSection, "Offline"));
  EXPECT_EQ(2500u, core_->TimerSetIP->Interval()) << "the changed box asks for an update";
}

// The edit shows the stored digest itself. Saving without touching it writes the digest back
// unchanged, and logging level 40 is shown and saved as "debug".
TEST_F(MainFormTest, AnUntouchedPasswordEditWritesNothing)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->ConfigSheetShow(nullptr);
  EXPECT_EQ(TestPasswordDigest, form->txtPassword->Text());
  EXPECT_EQ("debug", form->cbLogging->Text());
  form->btnSaveConfigClick(nullptr);
  EXPECT_EQ(TestPasswordDigest, Ini(AccountSection, "Passwd"));
  EXPECT_EQ(TestAccount, Ini(AccountSection, "Account"));
  EXPECT_EQ("40", Ini(LoggingSection, "Level"));

  // The digest changed in the file while the tab was open: the save must not
  // turn the old digest shown in the edit into a digest of a digest.
  const std::string edited = Md5DigestToHex(Md5DigestOfText("edited by hand"));
  // The file changes under the open tab. Since the edit was not touched, the save keeps the file's
  // new digest instead of hashing the old one the edit still shows.
  TIniFile(ConfigFilePath()).WriteString(AccountSection, "Passwd", edited);
  form->btnSaveConfigClick(nullptr);
  EXPECT_EQ(edited, Ini(AccountSection, "Passwd"));
}

// Whatever text is typed is hashed and stored as its hex digest, for the empty text, several
// lengths and a 32-character text that looks like a digest.
TEST_F(MainFormTest, TypedPasswordsAreStoredAsTheirDigestWhateverTheirLength)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->ConfigSheetShow(nullptr);
  // 32 characters that look like a digest but are not the stored one.
  const std::string digestLike = Md5DigestToHex(Md5DigestOfText("something else"));
  for (const std::string& password :
       {std::string(), std::string(29, 'p'), std::string(30, 'p'), std::string(40, 'p'), digestLike}) {
    form->txtPassword->SetText(password);
    form->btnSaveConfigClick(nullptr);
    EXPECT_EQ(Md5DigestToHex(Md5DigestOfText(password)), Ini(AccountSection, "Passwd")) << password.size();
  }
}

// Level names match in any case; any other name, including an empty one, saves as LogNormal, and
// the saved number is written to the ini. The second loop reads numbers back into the combo: 10,
// 30 and 40 pick items 0, 2 and 3, while 50 or text falls back to item 1.
TEST_F(MainFormTest, LevelNamesInAnyCaseAndEverythingElseIsNormal)
{
  WriteAccountIni();
  TMainForm* form = Form();
  const struct {
    const char* Name;
    int Level;
  } cases[] = {{"LOW", LogLow},     {"Normal", LogNormal},  {"hIgH", LogHigh},
               {"DeBuG", LogDebug}, {"verbose", LogNormal}, {"", LogNormal}};
  for (const auto& c : cases) {
    form->cbLogging->SetText(c.Name);
    form->btnSaveConfigClick(nullptr);
    EXPECT_EQ(c.Level, LogLevel) << c.Name;
    EXPECT_EQ(std::to_string(c.Level), Ini(LoggingSection, "Level")) << c.Name;
  }
  for (const auto& [text, index] :
       std::vector<std::pair<const char*, int>>{{"10", 0}, {"30", 2}, {"40", 3}, {"50", 1}, {"low", 1}}) {
    TIniFile(ConfigFilePath()).WriteString(LoggingSection, "Level", text);
    form->ConfigSheetShow(nullptr);
    EXPECT_EQ(index, form->cbLogging->ItemIndex()) << text;
  }
}

// Saving writes EXIT, CONFIGERROR and DEACTIVATED as 0 into the file but leaves the in-memory
// ConfigError as it was.
TEST_F(MainFormTest, SavingClearsTheThreeFlagsInTheIniOnly)
{
  WriteAccountIni();
  TMainForm* form = Form();
  ConfigError = true;
  form->btnSaveConfigClick(nullptr);
  EXPECT_EQ("0", Ini(AccountSection, "EXIT"));
  EXPECT_EQ("0", Ini(AccountSection, "CONFIGERROR"));
  EXPECT_EQ("0", Ini(AccountSection, "DEACTIVATED"));
  EXPECT_TRUE(ConfigError);
}

// The file as both programs write it, byte for byte, by every path that
// writes it: each row starts from the file given (none when empty) and
// writes through the handler the programs run.
TEST_F(MainFormTest, EveryWriterLeavesTheSettingsFileByteForByteAsItWas)
{
  // Shown so that the check box click in one row goes through its window the same way a user's
  // click does.
  TMainForm* form = Form();
  form->Show();
  // Fills the settings tab and saves it. A null password leaves the edit as ConfigSheetShow filled
  // it; language index 0 saves D and index 1 saves E, as the expected files show.
  const auto save = [form](const char* account, const char* password, int language, const char* level) {
    form->ConfigSheetShow(nullptr);
    form->txtAccount->SetText(account);
    form->txtDomain->SetText(TestDomain);
    if (password != nullptr)
      form->txtPassword->SetText(password);
    form->cbLanguage->SetItemIndex(language);
    form->cbLogging->SetText(level);
    form->btnSaveConfigClick(nullptr);
  };
  // Calls the own-host check's handler directly, then pumps messages until its resolve line is
  // logged, for at most 10 seconds. The lookup timer is switched off first, and the assertion ends
  // only this call when it fails.
  const auto checkOwnHost = [this] {
    core_->TimerDNS->SetEnabled(false);
    ClearLog();
    core_->TimerDNSCheckTimer(core_->TimerDNSCheck);
    ASSERT_TRUE(PumpMessagesUntil([&] { return Logged("Debug    ..... resolve my own IP"); }, 10s));
  };
  const struct {
    const char* Name;
    std::string Before;
    bool Deactivated;
    std::function<void()> Write;
    std::string After;
  } rows[] = {
      {"the settings save", "", false, [&] { save("demo", "secret", 0, "debug"); },
       "[ACCOUNT]\r\nAccount=demo\r\nDomain=korvalind.test\r\nPasswd=5eb65d433a752f20d1da4eb86c784c8a\r\n"
       "Language=D\r\nEXIT=0\r\nCONFIGERROR=0\r\nDEACTIVATED=0\r\n[LOGGING]\r\nLevel=40\r\n"},
      {"the settings save over a file of other keys",
       "[account]\r\naccount=old\r\nOffline=1\r\n[OPTIONS]\r\nBroadcast=1\r\n", false,
       [&] { save("M\xFCller", nullptr, 1, "LOW"); },
       "[account]\r\naccount=M\xFCller\r\nOffline=1\r\nDomain=korvalind.test\r\n"
       "Passwd=d47674ac2c7e54972b55dccb0338e717\r\nLanguage=E\r\nEXIT=0\r\nCONFIGERROR=0\r\nDEACTIVATED=0\r\n"
       "[OPTIONS]\r\nBroadcast=1\r\n[LOGGING]\r\nLevel=10\r\n"},
      {"the offline box", "", false, [form] { SendMessageA(form->chkOffline->Handle(), BM_CLICK, 0, 0); },
       "[ACCOUNT]\r\nOffline=1\r\n"},
      {"the reply's deactivation", "", false, [this] { core_->ProcessUpdateReply("IP:127.0.0.1 C1:1\n"); },
       "[ACCOUNT]\r\nDEACTIVATED=1\r\n"},
      {"the reply's login refusal", "", false, [this] { core_->ProcessUpdateReply("IP:127.0.0.1 C1:3\n"); },
       "[ACCOUNT]\r\nCONFIGERROR=1\r\n"},
      {"the update button", "", true, [form] { form->btnLastSetIPClick(nullptr); },
       "[ACCOUNT]\r\nCONFIGERROR=0\r\nDEACTIVATED=0\r\n"},
      {"the own-host check's deactivation",
       "[ACCOUNT]\r\nAccount=deactivated\r\nDomain=korvalind.test\r\nPasswd=5eb65d433a752f20d1da4eb86c784c8a\r\n"
       "[LOGGING]\r\nLevel=40\r\n",
       false, checkOwnHost,
       "[ACCOUNT]\r\nAccount=deactivated\r\nDomain=korvalind.test\r\nPasswd=5eb65d433a752f20d1da4eb86c784c8a\r\n"
       "DEACTIVATED=1\r\n[LOGGING]\r\nLevel=40\r\n"},
      {"the own-host check's re-activation",
       "[ACCOUNT]\r\nAccount=match\r\nDomain=korvalind.test\r\n[LOGGING]\r\nLevel=40\r\n", true, checkOwnHost,
       "[ACCOUNT]\r\nAccount=match\r\nDomain=korvalind.test\r\nDEACTIVATED=0\r\n[LOGGING]\r\nLevel=40\r\n"},
  };
  // The file is deleted for each row, so an empty Before means no file at all. Deactivated is set
  // per row because the update button and the re-activation rows start from a deactivated account.
  // The comparison is byte for byte: CRLF line ends, the section's spelling and order, and new
  // keys appended to the end of their section.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    DeleteFileA(ConfigFilePath().c_str());
    if (!row.Before.empty())
      WriteIni(row.Before);
    ConfigError = false;
    Deactivated = row.Deactivated;
    row.Write();
    EXPECT_EQ(row.After, ReadIni());
  }
}

TEST_F(MainFormTest, ApplyLanguageTakesLowerCaseGermanAndAnythingElseAsEnglish)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->ApplyLanguage("d");
  EXPECT_EQ("D", LanguageCode);
  EXPECT_EQ(0, form->cbLanguage->ItemIndex());
  EXPECT_EQ("Jetzt Prüfen", form->btnCheckIP->Caption());
  EXPECT_EQ("Passwort:", form->lbPassword->Caption());
  for (const char* code : {"x", "", "de"}) {
    form->ApplyLanguage("D");
    form->ApplyLanguage(code);
    EXPECT_EQ("E", LanguageCode) << code;
    EXPECT_EQ(1, form->cbLanguage->ItemIndex()) << code;
    EXPECT_EQ("Check Now", form->btnCheckIP->Caption()) << code;
    EXPECT_EQ("Password", form->lbPassword->Caption()) << code;
    EXPECT_EQ("About", form->PageControl1->Pages(3)->Caption()) << code;
  }
}

TEST_F(MainFormTest, UnsavedLanguageLastsUntilTheNextConfigurationReload)
{
  WriteAccountIni("Language=D\r\n");
  TMainForm* form = Form();
  form->cbLanguage->SetItemIndex(1);
  form->cbLanguageChange(nullptr);
  EXPECT_EQ("Settings", form->ConfigSheet->Caption());
  Tick();
  EXPECT_EQ("Settings", form->ConfigSheet->Caption());
  LoadConfig();
  Tick();
  EXPECT_EQ("Einstellungen", form->ConfigSheet->Caption());
  EXPECT_EQ("D", Ini(AccountSection, "Language"));
}

TEST_F(MainFormTest, InformationTabShowsDescriptionAndFileVersion)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->InfoSheetShow(nullptr);
  EXPECT_EQ("Korvalind-Poster GUI 4.3.0.701", form->lbVersion->Caption());
}

}  // namespace

namespace {

// Reads the native window text into a 1024-byte buffer, so longer texts come back cut to 1023
// characters.
std::string WindowText(HWND window)
{
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The texts of the tabs the user sees.
std::vector<std::string> TabTexts(TPageControl* pages)
{
  std::vector<std::string> texts;
  HWND tabs = pages->Handle();
  const int count = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[256] = "";
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    texts.emplace_back(text);
  }
  return texts;
}

// The lines of a label's window text.
std::vector<std::string> ShownLines(const std::string& shown)
{
  // Splits only on CRLF. A text without one gives a single line, and a trailing CRLF gives an
  // empty last line.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = shown.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(shown.substr(start, end - start));
  lines.push_back(shown.substr(start));
  return lines;
}

// Width of one line of text in a control's font, and the height down to its
// baseline (letters without descenders need no more).
SIZE TextExtent(TControl* control, const std::string& text)
{
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, control->Font.Handle());
  RECT box{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return SIZE{box.right - box.left, metrics.tmAscent};
}

// Strict comparisons on both axes, so controls whose edges only touch do not count as overlapping.
bool Overlap(TControl* a, TControl* b)
{
  return a->Left() < b->Left() + b->Width() && b->Left() < a->Left() + a->Width() &&
         a->Top() < b->Top() + b->Height() && b->Top() < a->Top() + a->Height();
}

// Each text must fit its control and each control its parent (inside a group
// box's frame); siblings must not cover each other. Returns what a user would
// find cut or covered.
void CollectLayoutFaults(TWinControl* parent, std::vector<std::string>& faults)
{
  const int frame = dynamic_cast<TGroupBox*>(parent) != nullptr ? 4 : 0;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* control = parent->Controls(i);
    const std::string name = control->Name();
    if (control->Align() == alNone && dynamic_cast<TTabSheet*>(control) == nullptr) {
      if (control->Left() < frame || control->Top() < 0 ||
          control->Left() + control->Width() > parent->ClientWidth() - frame ||
          control->Top() + control->Height() > parent->ClientHeight() - frame)
        faults.push_back(name + " sticks out of " + parent->Name());
      for (int j = i + 1; j < parent->ControlCount(); ++j)
        if (parent->Controls(j)->Align() == alNone && dynamic_cast<TTabSheet*>(parent->Controls(j)) == nullptr &&
            Overlap(control, parent->Controls(j)))
          faults.push_back(name + " overlaps " + parent->Controls(j)->Name());
    }
    // Room the control needs beside its text: frame, padding, the check box.
    int room = -1;
    // lbMess is left out: its long texts wrap inside the label, which the dedicated message tests
    // check.
    if (dynamic_cast<TLabel*>(control) != nullptr && name != "lbMess")
      room = 0;
    else if (dynamic_cast<TButton*>(control) != nullptr)
      room = 12;
    else if (dynamic_cast<TCheckBox*>(control) != nullptr)
      room = 20;
    else if (dynamic_cast<TEdit*>(control) != nullptr)
      room = 8;
    else if (dynamic_cast<TGroupBox*>(control) != nullptr && !control->Text().empty())
      room = 16;
    // A password edit is measured as one star per character of its text. A label with
    // SS_ENDELLIPSIS is exempt from the width check. Only the ascent is checked against the
    // height, and never for group boxes.
    if (room >= 0) {
      const std::string text = dynamic_cast<TEdit*>(control) != nullptr && static_cast<TEdit*>(control)->PasswordChar()
                                   ? std::string(control->Text().size(), '*')
                                   : control->Text();
      const SIZE extent = TextExtent(control, text);
      // A label that ends what does not fit in "..." shows that it is cut.
      auto* label = dynamic_cast<TLabel*>(control);
      const bool ellipsis = label != nullptr && (GetWindowLongPtrA(label->Handle(), GWL_STYLE) & SS_ENDELLIPSIS) != 0;
      if (extent.cx + room > control->Width() && !ellipsis)
        faults.push_back(name + " cuts \"" + text + "\" (" + std::to_string(extent.cx + room) + " > " +
                         std::to_string(control->Width()) + ")");
      if (dynamic_cast<TGroupBox*>(control) == nullptr && extent.cy > control->Height())
        faults.push_back(name + " cuts the height of \"" + text + "\"");
    }
    // Recurses into every windowed child, so a single call on the form covers group boxes and tab
    // sheets at any depth.
    if (auto* container = dynamic_cast<TWinControl*>(control))
      CollectLayoutFaults(container, faults);
  }
}

TEST_F(MainFormTest, TheLogListScrollsSidewaysToTheEndOfItsWidestEntry)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->Show();
  form->PageControl1->SetActivePage(form->LogsSheet);
  HWND list = form->lstLogs->Handle();
  // The text width of the widest entry currently in the list, measured in the list's own font.
  auto widest = [&] {
    int width = 0;
    for (const std::string& entry : form->lstLogs->Items.Values())
      width = std::max<int>(width, TextExtent(form->lstLogs, entry).cx);
    return width;
  };
  // As far as the widest entry's end, and no farther.
  auto expectRangeFitsTheWidest = [&](const char* when) {
    // The horizontal extent must reach the widest entry's end and exceed it by no more than 8
    // pixels.
    const auto range = static_cast<int>(SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0));
    EXPECT_GE(range, widest()) << when;
    EXPECT_LE(range, widest() + 8) << when;
  };
  LogSlots[0] = "Debug    " + std::string(30, 'x');
  Tick();
  expectRangeFitsTheWidest("the start banner and a short line");
  LogSlots[0] = ">>>>>    IP-change detected [203.0.113.254] -> [198.51.100.23], " + std::string(40, 'w');
  Tick();
  expectRangeFitsTheWidest("a line wider than the list");
  // The wide line must be wider than the list's client area, so a scroll bar is needed and
  // SB_RIGHT has to bring the line's end into view.
  RECT client;
  GetClientRect(list, &client);
  ASSERT_GT(widest(), client.right);
  EXPECT_NE(0, GetWindowLongPtrA(list, GWL_STYLE) & WS_HSCROLL) << "the scroll bar shows";
  SendMessageA(list, WM_HSCROLL, SB_RIGHT, 0);
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_ALL;
  GetScrollInfo(list, SB_HORZ, &scroll);
  EXPECT_GE(scroll.nPos + static_cast<int>(scroll.nPage), widest()) << "the end of the line can be reached";

  // The wide line drops out of the 25.
  for (int i = 0; i < LogListMax; ++i) {
    LogSlots[0] = "Debug    line " + std::to_string(i);
    Tick();
  }
  ASSERT_EQ(LogListMax, form->lstLogs->Items.Count());
  expectRangeFitsTheWidest("after the wide line dropped out");
  EXPECT_LT(widest(), client.right);
  EXPECT_EQ(0, GetWindowLongPtrA(list, GWL_STYLE) & WS_HSCROLL) << "no scroll bar is left";
}

TEST_F(MainFormTest, EveryCaptionSwitchesWithTheLanguage)
{
  WriteAccountIni("Language=D\r\n");
  TMainForm* form = Form();
  // Each caption is read from the native window, so what is checked is what is actually drawn, not
  // only the control's property.
  const struct {
    TWinControl* Target;
    const char* German;
    const char* English;
  } captions[] = {
      {form->gbAccountInfo, "Account Informationen", "Account Information"},
      {form->lbIHostname, "Hostname:", "Hostname:"},
      {form->lbIActualIP, "Aktuelle IP:", "Actual IP:"},
      {form->lbILastUpdate, "Letzte Aktualisierung:", "Last Update:"},
      {form->lbITariff, "Tarif:", "Tariff:"},
      {form->chkOffline, "Offline Modus", "Offline Mode"},
      {form->gbLanguage, "Sprache", "Language"},
      {form->lbLanguage, "Sprache:", "Language"},
      {form->gbAccountData, "Zugangsdaten", "Account Data"},
      {form->lbAccount, "Account:", "Account"},
      {form->lbDomain, "Domain:", "Domain"},
      {form->lbPassword, "Passwort:", "Password"},
      {form->gbLastSetIP, "Account Aktualisierung", "Account Update"},
      {form->lbLastSetIP, "Letzte Aktualisierung:", "Last Update:"},
      {form->btnLastSetIP, "Jetzt Aktualisieren", "Update Now"},
      {form->gbLastIPDetect, "IP Adressen Informationen", "IP Address Information"},
      {form->lbLastKnownIP, "Letzte bekannte IP:", "Last known IP:"},
      {form->lbIPDetected, "erkannt:", "detected:"},
      {form->btnCheckIP, "Jetzt Prüfen", "Check Now"},
      {form->btnSaveConfig, "Speichern", "Save"},
      // never translated
      {form->gbLogVele, "Logging", "Logging"},
      {form->Label3, "Level:", "Level:"},
  };
  for (const bool german : {true, false}) {
    form->ApplyLanguage(german ? "D" : "E");
    for (const auto& caption : captions)
      EXPECT_EQ(german ? caption.German : caption.English, WindowText(caption.Target->Handle()))
          << caption.Target->Name();
    const std::vector<std::string> tabs =
        german ? std::vector<std::string>{"Status", "Einstellungen", "Log", "Informationen"}
               : std::vector<std::string>{"Information", "Settings", "Logging", "About"};
    EXPECT_EQ(tabs, TabTexts(form->PageControl1));
    EXPECT_EQ(german ? "Deutsch" : "English", WindowText(form->cbLanguage->Handle()));
    EXPECT_EQ("Korvalind-Poster GUI 4.3", WindowText(form->Handle()));
    // The tray menu's exit item keeps the same caption in both languages.
    EXPECT_EQ("Beenden", form->itemExit->Caption());
  }

  // A hidden log tab is still captioned; the other tabs keep their places.
  form->LogsSheet->SetTabVisible(false);
  // With the log tab hidden, the other three tabs still switch. The hidden sheet is still
  // captioned and keeps page index 2.
  form->ApplyLanguage("D");
  EXPECT_EQ((std::vector<std::string>{"Status", "Einstellungen", "Informationen"}), TabTexts(form->PageControl1));
  EXPECT_EQ("Log", form->LogsSheet->Caption());
  EXPECT_EQ(2, form->LogsSheet->PageIndex());
}

TEST_F(MainFormTest, NoTextIsCutOrCoveredInEitherLanguage)
{
  WriteAccountIni();
  TMainForm* form = Form();
  // Long but ordinary values: the widest address, and a time in the English
  // formats with every field at two digits.
  CurrentIP = "255.255.255.255";
  LastUpdateTime = LastDetectTime = "12/10/2026 12:39:30 AM";
  TariffCode = "HB";
  form->ConfigSheetShow(nullptr);
  form->InfoSheetShow(nullptr);
  for (const char* language : {"D", "E"}) {
    LanguageCode = language;
    Tick();
    std::vector<std::string> faults;
    CollectLayoutFaults(form, faults);
    EXPECT_THAT(faults, testing::IsEmpty()) << language;
  }
  // Values longer than any box: a host name of 40 characters and a date in
  // a long format stay inside the status tab's box.
  AccountName = "meinlangerhostnamezuhause";
  // Together with the account name above, the host name is 25 + 1 + 14 = 40 characters, which the
  // assertion in the loop confirms.
  DomainName = "korvalind.test";
  LastUpdateTime = "Mittwoch, 30. September 2026 23:59:59";
  for (const char* language : {"D", "E"}) {
    LanguageCode = language;
    Tick();
    ASSERT_EQ(40u, form->lbHostName->Caption().size());
    std::vector<std::string> faults;
    CollectLayoutFaults(form->StateSheet, faults);
    EXPECT_THAT(faults, testing::IsEmpty()) << language;
  }
  // The fixed labels keep the size they were given, whatever their text.
  EXPECT_EQ(429, form->lbIPAddress->Width());
  EXPECT_EQ(45, form->lbIPAddress->Height());
  EXPECT_EQ(157, form->lbMess->Height());
  RECT box;
  GetClientRect(form->lbIPAddress->Handle(), &box);
  EXPECT_EQ(45, box.bottom);
}

TEST_F(MainFormTest, WebAddressesInTheRedTextsAreNeverBrokenAcrossLines)
{
  WriteAccountIni();
  TMainForm* form = Form();
  // The web addresses of a text, in their order.
  auto addressesIn = [](const std::string& text) {
    static const std::regex address(R"(http://\S+)");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it)
      found.push_back(it->str());
    return found;
  };
  const struct {
    bool ConfigError, Deactivated;
    const char* Language;
    const std::string& Text;
  } texts[] = {
      {true, false, "D", ConfigErrorTextGerman},
      {true, false, "E", ConfigErrorTextEnglish},
      {false, true, "D", DeactivatedTextGerman},
      {false, true, "E", DeactivatedTextEnglish},
  };
  // Each row selects one of the four red texts through the flags and the language. Every line the
  // label shows must fit its width, and the addresses found across the shown lines must equal
  // those of the full text. A web address split over two lines would break that match.
  for (const auto& text : texts) {
    ConfigError = text.ConfigError;
    Deactivated = text.Deactivated;
    form->ApplyLanguage(text.Language);
    ASSERT_EQ(text.Text, form->lbMess->Caption());
    // The label draws the lines of its window text, none wider than itself,
    // so nothing else breaks them.
    std::vector<std::string> addressesShown;
    for (const std::string& line : ShownLines(WindowText(form->lbMess->Handle()))) {
      EXPECT_LE(TextExtent(form->lbMess, line).cx, form->lbMess->Width()) << line;
      for (const std::string& found : addressesIn(line))
        addressesShown.push_back(found);
    }
    EXPECT_THAT(addressesShown, testing::Not(testing::IsEmpty()));
    EXPECT_EQ(addressesIn(text.Text), addressesShown) << text.Language << " " << text.Text;
  }
}

TEST_F(MainFormTest, ALongServerMessageShowsTheWholeLinesThatFitEndingInAnEllipsis)
{
  WriteAccountIni();
  TMainForm* form = Form();
  // A text exactly 700 characters long, made of ordinary words, that is longer than the label's
  // box can show.
  std::string words;
  while (words.size() < 700)
    words += "Wartungsarbeiten am Server in der Nacht, bitte haben Sie Geduld. ";
  words.resize(700);
  // The address is 136 characters long; the row that starts with it checks how a word wider than
  // the label is broken.
  const std::string address =
      "http://www.korvalind.test/wartung/2026-12-12/hinweise-zur-umstellung-der-update-server/"
      "index.html?kunde=demo&quelle=status&sprache=de-DE";
  ASSERT_EQ(136u, address.size());
  const struct {
    const char* Name;
    std::string Message;
    std::string BrokenAfter;  // what a line may end in inside a word
  } cases[] = {
      {"short words", words, ""},
      {"a long web address in front of more text", "Hinweise: " + address + " " + words, "/-"},
      {"a single 300-character word, then more text", std::string(300, 'x') + " " + words, "x"},
  };
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, form->lbMess->Font.Handle());
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  // One line's height in the label's font; the box must hold a whole number of lines of this
  // height.
  const int line = metrics.tmHeight;
  for (const auto& c : cases) {
    MessageText = c.Message;
    Tick();
    EXPECT_EQ(c.Message, form->lbMess->Caption()) << c.Name;
    EXPECT_EQ(429, form->lbMess->Width());
    EXPECT_EQ(157, form->lbMess->Height());
    const std::string shown = WindowText(form->lbMess->Handle());
    ASSERT_GT(shown.size(), 3u) << c.Name;
    // The shown text must end in an ellipsis, and its lines without the ellipsis are measured the
    // way the label draws them.
    EXPECT_EQ("…", shown.substr(shown.size() - 1)) << c.Name;
    // As the label draws it: the system breaks no line of its own, and the
    // lines (here without the ellipsis) fill the label's box with room for no
    // further line.
    const std::vector<std::string> lines = ShownLines(shown.substr(0, shown.size() - 1));
    RECT box{0, 0, form->lbMess->Width(), 0};
    DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &box,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_CENTER);
    // Line count times line height must equal the measured height: if the system broke a line on
    // its own, the measured height would grow. The height stays within 157 and one more line would
    // not fit.
    EXPECT_EQ(static_cast<int>(lines.size()) * line, box.bottom) << c.Name;
    EXPECT_LE(box.bottom, 157) << c.Name;
    EXPECT_GT(box.bottom + line, 157) << c.Name;
    // The lines put together again: a break stands for the blank it took, or
    // for nothing inside a word wider than the label.
    std::string unbroken;
    std::string brokenAfter;
    // Joins the lines back together. After each non-empty line but the last, a blank at that
    // position in the message means the break used up that blank. Any other character means a
    // break inside a word, and the line's last character is recorded.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      unbroken += lines[i];
      if (i + 1 == lines.size() || lines[i].empty())
        continue;
      if (c.Message[unbroken.size()] == ' ')
        unbroken += ' ';
      else
        brokenAfter += lines[i].back();
    }
    EXPECT_EQ(c.Message.substr(0, unbroken.size()), unbroken) << c.Name << ": the message in order";
    // An empty BrokenAfter means no word may be broken. Otherwise every recorded character must be
    // one of those listed, for example "/" or "-" inside the address.
    EXPECT_EQ(c.BrokenAfter.empty(), brokenAfter.empty()) << c.Name << ": " << brokenAfter;
    EXPECT_EQ(std::string::npos, brokenAfter.find_first_not_of(c.BrokenAfter)) << c.Name << ": " << brokenAfter;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

TEST_F(MainFormTest, TabsReadTheIniAgainWhenTheWindowComesBackFromTheTray)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->Show();
  EXPECT_FALSE(form->chkOffline->Checked());

  // Changed outside the window while it sat in the tray.
  form->TrayIcon->HideToTray();
  TIniFile(ConfigFilePath()).WriteBool(AccountSection, "Offline", true);
  core_->TimerSetIP->SetInterval(5000);
  form->TrayIcon->RestoreFromTray();
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_TRUE(form->chkOffline->Checked());
  EXPECT_EQ(BST_CHECKED, SendMessageA(form->chkOffline->Handle(), BM_GETCHECK, 0, 0));
  EXPECT_EQ(2500u, core_->TimerSetIP->Interval()) << "the flipped box asks for an update";

  // The settings tab, chosen by the user, loses unsaved edits the same way.
  form->PageControl1->SetActivePage(form->ConfigSheet);
  // The settings tab rereads the ini on a tray round trip as well, so the unsaved account text
  // goes back to the stored one.
  EXPECT_EQ(TestAccount, WindowText(form->txtAccount->Handle()));
  SetWindowTextA(form->txtAccount->Handle(), "unsaved");
  form->TrayIcon->HideToTray();
  form->TrayIcon->RestoreFromTray();
  EXPECT_EQ(TestAccount, WindowText(form->txtAccount->Handle()));
}

TEST_F(MainFormTest, TrayIconDoubleClickAndMinimizeMoveTheWindowIntoTheTrayAndBack)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->Show();
  HWND appWindow = application_->Handle();
  // The form and the application window must both be hidden for the program to be in the tray.
  auto inTray = [&] { return !IsWindowVisible(form->Handle()) && !IsWindowVisible(appWindow); };
  auto doubleClick = [&] {
    for (LPARAM event : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
      SendMessageA(SharedTrayHandler->Handle(), TTrayIcon::CallbackMessage, form->TrayIcon->Identifier(), event);
  };

  doubleClick();
  EXPECT_TRUE(inTray());
  doubleClick();
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_TRUE(IsWindowVisible(appWindow));

  shellRequests_.clear();
  // Minimizing hides both windows like a double-click does, but sends no NIM_DELETE, so the icon
  // stays in the tray.
  SendMessageA(form->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(inTray());
  EXPECT_THAT(shellRequests_, testing::Not(testing::Contains(static_cast<DWORD>(NIM_DELETE))))
      << "the icon stays in the tray";

  // A restarted shell gets the icon back.
  ASSERT_NE(0u, TaskbarCreatedMessage);
  shellRequests_.clear();
  SendMessageA(appWindow, TaskbarCreatedMessage, 0, 0);
  EXPECT_THAT(shellRequests_, testing::Contains(static_cast<DWORD>(NIM_ADD)));

  doubleClick();
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_EQ(wsNormal, form->WindowState());
}

TEST_F(MainFormTest, TrayMenuBeendenEndsTheProgram)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->Show();
  // A fixed cursor position, so the popup's placement does not depend on the real mouse.
  TrayShell().GetCursorPos = [](POINT* point) {
    *point = POINT{600, 700};
    return TRUE;
  };
  std::vector<std::string> items;
  // Replaces the menu's tracking loop: it records each item, with a separator as "-", then returns
  // the exit item's command as if the user had chosen it.
  TPopupMenu::SetTrackFunction([&](HMENU menu, int, int, HWND) -> UINT {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      char text[64] = "";
      GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      items.push_back((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0 ? "-" : text);
    }
    return form->itemExit->Command();
  });
  SendMessageA(SharedTrayHandler->Handle(), TTrayIcon::CallbackMessage, form->TrayIcon->Identifier(), WM_RBUTTONDOWN);
  EXPECT_EQ((std::vector<std::string>{"-", "Beenden"}), items);
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  // Ending the program goes through the message queue, so Terminated only shows after these
  // messages are processed.
  application_->ProcessMessages();
  EXPECT_TRUE(application_->Terminated());
}

// Another program holding the file open with read sharing only: nothing can
// write it, not even an administrator (Wine ignores a read-only bit for root).
// With no sharing at all, nothing can read it either.
class TLockedFile {
public:
  // Opens the existing file for reading with the given sharing. A failed open is reported as a
  // test failure, and the handle is closed when the lock goes out of scope; copying is forbidden
  // so it is closed only once.
  explicit TLockedFile(const std::string& path, DWORD sharing = FILE_SHARE_READ)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr))
  {
    EXPECT_NE(INVALID_HANDLE_VALUE, handle_) << path;
  }
  ~TLockedFile() { CloseHandle(handle_); }
  TLockedFile(const TLockedFile&) = delete;
  TLockedFile& operator=(const TLockedFile&) = delete;

private:
  HANDLE handle_;
};

TEST_F(MainFormTest, AnIniThatCannotBeWrittenWhenTheWindowFirstShowsIsReported)
{
  // The status tab's first show sets the offline box from the ini, and the
  // box's click writes the ini.
  WriteAccountIni("Offline=1\r\n");
  TMainForm* form = Form();
  const TLockedFile lock(ConfigFilePath());
  std::vector<std::string> reported;
  // Routes exceptions from message handlers into a list, so a write failure is checked as one
  // report instead of escaping Run.
  application_->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
  // The quit message is queued before Run, so the loop ends as soon as Run has shown the main form
  // and reaches the queue.
  PostQuitMessage(0);  // the loop ends once the window is shown
  EXPECT_NO_THROW(application_->Run());
  EXPECT_THAT(reported, testing::ElementsAre(testing::HasSubstr("korvalind.ini")));
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_TRUE(form->chkOffline->Checked());
}

TEST_F(MainFormTest, EnterOnEitherButtonWithAnIniThatCannotBeWrittenIsReportedAndKeepsTheEdits)
{
  // With the flag set, "Jetzt Aktualisieren" writes the ini as "Speichern" does.
  WriteAccountIni("Language=D\r\nCONFIGERROR=1\r\n");
  TMainForm* form = Form();
  form->Show();
  form->PageControl1->SetActivePage(form->ConfigSheet);
  SetWindowTextA(form->txtAccount->Handle(), "unsaved");
  std::vector<std::string> pressed;
  for (TButton* button : {form->btnSaveConfig, form->btnLastSetIP}) {
    // Wraps each button's handler, captured by value before it is replaced, so each press is
    // recorded under the button's caption and then handled as before.
    button->OnClick = [&pressed, button, click = button->OnClick](TObject* sender) {
      pressed.push_back(button->Caption());
      click(sender);
    };
  }
  std::vector<std::string> reported;
  application_->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
  const TLockedFile lock(ConfigFilePath());

  const struct {
    TWinControl* Focus;
    const char* Pressed;
  } keys[] = {
      {form->txtAccount, "Speichern"},  // the default button
      {form->btnLastSetIP, "Jetzt Aktualisieren"},
  };
  // Enter in the account edit presses the default button (Speichern); Enter on the focused update
  // button presses that button. Each press must give exactly one report, and the program must keep
  // running.
  for (const auto& key : keys) {
    pressed.clear();
    reported.clear();
    key.Focus->SetFocus();
    PostMessageA(key.Focus->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_NO_THROW(application_->ProcessMessages()) << key.Pressed;
    EXPECT_THAT(pressed, testing::ElementsAre(key.Pressed));
    EXPECT_THAT(reported, testing::ElementsAre(testing::HasSubstr("korvalind.ini"))) << key.Pressed;
  }
  EXPECT_FALSE(application_->Terminated());
  EXPECT_EQ("unsaved", WindowText(form->txtAccount->Handle()));
}

TEST_F(MainFormTest, AFailedOfflineWriteShowsTheStoredStateAgainAndOneClickGivesOneReport)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->Show();
  std::vector<std::string> reported;
  application_->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
  core_->TimerSetIP->SetInterval(5000);
  const TLockedFile lock(ConfigFilePath());

  // The user's click on the box.
  SendMessageA(form->chkOffline->Handle(), BM_CLICK, 0, 0);
  // The failed write is reported once, the box goes back to unchecked, and the update interval
  // stays at 5000 ms, so no update is requested.
  EXPECT_THAT(reported, testing::ElementsAre(testing::HasSubstr("korvalind.ini")));
  EXPECT_FALSE(form->chkOffline->Checked());
  EXPECT_EQ(BST_UNCHECKED, SendMessageA(form->chkOffline->Handle(), BM_GETCHECK, 0, 0));
  EXPECT_EQ(5000u, core_->TimerSetIP->Interval()) << "nothing was stored, no update is asked for";

  // The status tab shown again: chosen by the user, and with the window
  // restored from the tray.
  form->PageControl1->SetActivePage(form->ConfigSheet);
  form->PageControl1->SetActivePage(form->StateSheet);
  DoubleClickTrayIcon();
  DoubleClickTrayIcon();
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_EQ(1u, reported.size());
  EXPECT_EQ("(none)", Ini(AccountSection, "Offline"));
}

// A failed read gives the default: the box goes back to the state the window
// last read or wrote, not to what a read of the locked file makes of it.
TEST_F(MainFormTest, AFailedOfflineClickOnAFileThatCannotBeReadShowsTheLastKnownState)
{
  TMainForm* form = Form();
  form->Show();
  std::vector<std::string> reported;
  application_->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
  const struct {
    const char* Name;
    // Read is the value the status tab loaded, and Click a stored click made before the lock;
    // Known is the state those two leave the window believing in.
    bool Read;   // when the status tab showed
    bool Click;  // a click that was stored before the lock
    bool Known;
  } rows[] = {
      {"read as on", true, false, true},
      {"written as on", false, true, true},
      {"written as off", true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteAccountIni(row.Read ? "Offline=1\r\n" : "Offline=0\r\n");
    form->PageControl1->SetActivePage(form->ConfigSheet);
    form->PageControl1->SetActivePage(form->StateSheet);
    if (row.Click)
      SendMessageA(form->chkOffline->Handle(), BM_CLICK, 0, 0);
    reported.clear();
    {
      // No sharing at all, so the ini cannot even be read while the click runs. The box must fall
      // back to Known instead of to the default of a failed read, and the file, readable again
      // after the lock ends, still holds Known.
      const TLockedFile lock(ConfigFilePath(), 0);
      SendMessageA(form->chkOffline->Handle(), BM_CLICK, 0, 0);
    }
    EXPECT_THAT(reported, testing::ElementsAre(testing::HasSubstr("korvalind.ini")));
    EXPECT_EQ(row.Known, form->chkOffline->Checked());
    EXPECT_EQ(row.Known ? BST_CHECKED : BST_UNCHECKED, SendMessageA(form->chkOffline->Handle(), BM_GETCHECK, 0, 0));
    EXPECT_EQ(row.Known ? "1" : "0", Ini(AccountSection, "Offline"));
  }
}

TEST_F(MainFormTest, RestoringFromTheTrayWithAnIniThatCannotBeWrittenIsReportedOnce)
{
  WriteAccountIni();
  TMainForm* form = Form();
  form->Show();
  DoubleClickTrayIcon();
  ASSERT_FALSE(IsWindowVisible(form->Handle()));
  // Changed outside while the window sat in the tray, then held open: the
  // status tab's show flips the box, whose click writes the ini.
  TIniFile(ConfigFilePath()).WriteBool(AccountSection, "Offline", true);
  const TLockedFile lock(ConfigFilePath());
  std::vector<std::string> reported;
  application_->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
  // The first restore flips the box from the changed file, and the write fails and is reported.
  // The box stays checked because the file already says so, and later round trips find nothing to
  // flip, so there is no second report.
  DoubleClickTrayIcon();
  EXPECT_THAT(reported, testing::ElementsAre(testing::HasSubstr("korvalind.ini")));
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_TRUE(form->chkOffline->Checked()) << "as stored";
  DoubleClickTrayIcon();
  DoubleClickTrayIcon();
  EXPECT_EQ(1u, reported.size());
  EXPECT_FALSE(application_->Terminated());
}

// Counts the texts set into one window.
WNDPROC countedProc = nullptr;
int textsSet = 0;
// Counts each WM_SETTEXT the label receives, then passes every message on to the label's own
// window procedure.
LRESULT CALLBACK CountTexts(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_SETTEXT)
    ++textsSet;
  return CallWindowProcA(countedProc, window, message, wParam, lParam);
}

// Three ticks per state must set the label's text once, only on the change. The rows' order makes
// every state differ from the one before it.
TEST_F(MainFormTest, TheMessageLabelIsSetOnlyWhenItsTextChanges)
{
  WriteAccountIni();
  TMainForm* form = Form();
  HWND label = form->lbMess->Handle();
  countedProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountTexts)));
  MessageText = "Hallo";
  const struct {
    bool ConfigError, Deactivated;
    const std::string& Shown;
  } states[] = {
      {true, true, DeactivatedTextEnglish},
      {true, false, ConfigErrorTextEnglish},
      {false, true, DeactivatedTextEnglish},
      {false, false, MessageText},
  };
  for (const auto& state : states) {
    ConfigError = state.ConfigError;
    Deactivated = state.Deactivated;
    textsSet = 0;
    for (int i = 0; i < 3; ++i)
      Tick();
    EXPECT_EQ(state.Shown, form->lbMess->Caption());
    EXPECT_EQ(1, textsSet) << state.ConfigError << state.Deactivated;
  }
  // Puts the label's own window procedure back before the form is destroyed.
  SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countedProc));
}

TEST_F(MainFormTest, StatusTimerCopiesEachCoreValueIntoItsControls)
{
  WriteAccountIni();
  TMainForm* form = Form();
  // Every value distinct, so a swapped copy shows.
  AccountName = "konto";
  DomainName = "example.test";
  CurrentIP = "203.0.113.9";
  LastUpdateTime = "01.02.2026 03:04:05";
  LastDetectTime = "06.07.2026 08:09:10";
  LastMessage = ">>>>>    last line";
  Tick();
  const struct {
    TWinControl* Control;
    std::string Shown;
  } controls[] = {
      {form->lbHostName, "konto.example.test"}, {form->lbActualIP, CurrentIP},
      {form->lbIPAddress, CurrentIP},           {form->txtActualIP, CurrentIP},
      {form->lbLastUpdate, LastUpdateTime},     {form->txtLastSetIP, LastUpdateTime},
      {form->txtLastIPDetect, LastDetectTime},
  };
  for (const auto& control : controls)
    EXPECT_EQ(control.Shown, WindowText(control.Control->Handle())) << control.Control->Name();
  // The three edits are not read-only: what the user types, even after ticks
  // that changed nothing, goes at the next tick.
  Tick();
  // A typed character changes the edit while the core value stays the same; the next tick still
  // writes the core value back.
  SendMessageA(form->txtActualIP->Handle(), WM_CHAR, '7', 0);
  ASSERT_NE(CurrentIP, WindowText(form->txtActualIP->Handle()));
  Tick();
  EXPECT_EQ(CurrentIP, WindowText(form->txtActualIP->Handle()));
  char status[256] = "";
  // In simple mode the first part is the simple panel.
  SendMessageA(form->StatusBar->Handle(), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(status));
  EXPECT_STREQ(">>>>>    last line", status);
}

TEST(LogListLineTest, DateAndTimeComeFromTheOneMomentGiven)
{
  // The last and the first moment of a year: a second reading of the clock
  // between date and time would mix the two.
  const struct {
    SYSTEMTIME Moment;
    const char* Year;
    const char* Seconds;
  } moments[] = {
      {{2026, 12, 4, 31, 23, 59, 59, 999}, "2026", ":59"},
      {{2027, 1, 5, 1, 0, 0, 0, 0}, "2027", ":00"},
  };
  // date, two blanks, time (which may carry an AM/PM marker), three blanks
  const std::regex line(R"((\S+)  (\S+)(?: \S+)?   >>>>>    text)");
  for (const auto& moment : moments) {
    std::smatch parts;
    const std::string text = LogListLine(">>>>>    text", moment.Moment);
    // Part 1 is the date and must contain the year; part 2 is the time and must end in the given
    // seconds, whatever the date and time formats of the locale.
    ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
    EXPECT_THAT(parts[1].str(), testing::HasSubstr(moment.Year)) << text;
    EXPECT_THAT(parts[2].str(), testing::EndsWith(moment.Seconds)) << text;
  }
}

}  // namespace
