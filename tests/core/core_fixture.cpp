/*
 * Gives each test its own program directory and a fresh set of process-wide values, then a core
 * form built on a new window application. Tests write the ini file there, load it through
 * WriteAccountIni, and read back the log file the core writes beside it, split into message texts.
 * CoreTest::SetUp and TearDown wrap ProgramDirTest's. The directory redirect is set before the
 * core exists and removed only after it is destroyed.
 */
#include "tests/core/core_fixture.h"

#include <fstream>
#include <sstream>

#include "core/endpoint_hosts.h"
#include "core/md5.h"
#include "core/program_info.h"
#include "core/service_endpoints.h"
#include "core/settings.h"
#include "tests/support/test_paths.h"

const char* const TestAccount = "demo";
const char* const TestDomain = "korvalind.test";
const char* const TestPasswordDigest = "5eb65d433a752f20d1da4eb86c784c8a";  // MD5 of "secret"

namespace {

// Every process-wide value back to what a new process starts with.
void ResetProcessState()
{
  AccountName.clear();
  DomainName.clear();
  PasswordHash.clear();
  LanguageCode = "E";
  RequestLanguage = "E";
  LogLevel = 0;
  BroadcastLog = OfflineMode = ConfigError = Deactivated = Sleeping = false;
  DaemonMode = DesktopClientRunning = false;
  ModeName.clear();
  IdentText.clear();
  ClientAuthCode = "MERVAT430";
  SessionCode = "UNDEFINED";
  UpdateServerIP = DetectServerIP = HeartBeatServerIP = "0.0.0.0";
  for (auto& slot : LogSlots)
    slot.clear();
  LastMessage.clear();
  UpdateErrorCount = DetectErrorCount = ExceptionCount = DNSDiffCount = DNSProblemCount = 0;
  MessageText.clear();
  SetIPInterval = MyIPInterval = 0;
  HeartBeatToken.clear();
  TariffCode.clear();
  CurrentIP.clear();
  PreviousIP.clear();
  OlderIP.clear();
  DetectedIP.clear();
  LastDetectTime.clear();
  LastUpdateTime.clear();
  // Host lists back to the korvalind::endpoints constants.
  EndpointHosts() = TEndpointHosts{
      korvalind::endpoints::HeartBeatHost,
      {korvalind::endpoints::UpdateHost1, korvalind::endpoints::UpdateHost2, korvalind::endpoints::UpdateHost3},
      korvalind::endpoints::DetectHost};
}

std::string LogFilePath()
{
  // Named after the program, in the redirected program directory.
  return GetProgramDir() + "\\" + GetProgramName(false) + ".log";
}

}  // namespace

void ProgramDirTest::SetUp()
{
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  // The directory name joins the suite and test names.
  dir_ = FreshTestDir(std::string(info->test_suite_name()) + "." + info->name());
  SetProgramDirForTesting(dir_);
}

void ProgramDirTest::TearDown()
{
  SetProgramDirForTesting("");
}

void ProgramDirTest::WriteIni(const std::string& content)
{
  // Binary mode writes the text's CRLF line ends as given.
  std::ofstream out(dir_ + "\\korvalind.ini", std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ProgramDirTest::ReadIni() const
{
  std::ifstream in(dir_ + "\\korvalind.ini", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void CoreTest::SetUp()
{
  ProgramDirTest::SetUp();
  // Values are reset before the core is created, so it starts from defaults.
  ResetProcessState();
  application_ = std::make_unique<TApplication>();
  core_ = application_->CreateForm<TKorvalindC>();
}

void CoreTest::RecreateCore()
{
  // The old application and its core go first, before the new ones are made.
  application_.reset();
  application_ = std::make_unique<TApplication>();
  core_ = application_->CreateForm<TKorvalindC>();
}

void CoreTest::TearDown()
{
  application_.reset();
  core_ = nullptr;
  ProgramDirTest::TearDown();
}

void CoreTest::WriteAccountIni(const std::string& extra)
{
  // extra goes right before the LOGGING header, so it must end with a line break.
  WriteIni(std::string("[ACCOUNT]\r\nAccount=") + TestAccount + "\r\nDomain=" + TestDomain +
           "\r\nPasswd=" + TestPasswordDigest + "\r\n" + extra + "[LOGGING]\r\nLevel=40\r\n");
  LoadConfig();
}

std::vector<std::string> CoreTest::LogTexts() const
{
  return LogTextsSince(0);
}

std::vector<std::string> CoreTest::LogTextsSince(std::size_t skip) const
{
  std::ifstream in(LogFilePath(), std::ios::binary);
  std::vector<std::string> texts;
  std::string line;
  std::size_t index = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // skip counts log lines, so a test can note LogTexts().size() and read only what came after.
    if (index++ < skip)
      continue;
    // date, one blank, time, two blanks, text
    const auto separator = line.find("  ");
    // A line without the double blank is kept whole.
    texts.push_back(separator == std::string::npos ? line : line.substr(separator + 2));
  }
  return texts;
}

bool CoreTest::Logged(const std::string& text) const
{
  for (const auto& logged : LogTexts())
    if (logged == text)
      return true;
  return false;
}

void CoreTest::ClearLog()
{
  // Opening a temporary stream with trunc empties the file.
  std::ofstream(LogFilePath(), std::ios::binary | std::ios::trunc);
}

unsigned LadderInterval(int failures)
{
  // Starts from the first step, so failures below every FromCount still get its interval; after
  // that, the last step in table order whose FromCount is at most failures wins.
  unsigned interval = RetryLadder[0].Interval;
  for (const auto& step : RetryLadder)
    if (failures >= step.FromCount)
      interval = step.Interval;
  return interval;
}
