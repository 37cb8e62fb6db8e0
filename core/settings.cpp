/*
 * Defines the process-wide values declared in settings.h with their start values, and reads and
 * writes korvalind.ini one key per call, each call through its own TIniFile. LoadConfig copies the
 * file's configuration keys into the matching values. All other values here are only given their
 * start values and are left to their users.
 */
#include "core/settings.h"

#include "core/program_info.h"
#include "platform/ini_file.h"

std::string AccountName;
std::string DomainName;
std::string PasswordHash;
std::string LanguageCode = "E";
std::string RequestLanguage = "E";
std::uint8_t LogLevel = 0;
bool BroadcastLog = false;
bool OfflineMode = false;
bool ConfigError = false;
bool Deactivated = false;
bool Sleeping = false;
bool DaemonMode = false;
bool DesktopClientRunning = false;
std::string ModeName;
std::string IdentText;
std::string ClientAuthCode = "MERVAT430";
std::string SessionCode = "UNDEFINED";

std::string UpdateServerIP = "0.0.0.0";
std::string DetectServerIP = "0.0.0.0";
std::string HeartBeatServerIP = "0.0.0.0";
// The endpoint constants are copied one element at a time, so each array's size here must match
// its extern declaration.
std::string UpdateFallbackIPs[6] = {
    korvalind::endpoints::UpdateFallbackIPs[0], korvalind::endpoints::UpdateFallbackIPs[1],
    korvalind::endpoints::UpdateFallbackIPs[2], korvalind::endpoints::UpdateFallbackIPs[3],
    korvalind::endpoints::UpdateFallbackIPs[4], korvalind::endpoints::UpdateFallbackIPs[5],
};
std::string DetectFallbackIPs[4] = {
    korvalind::endpoints::DetectFallbackIPs[0],
    korvalind::endpoints::DetectFallbackIPs[1],
    korvalind::endpoints::DetectFallbackIPs[2],
    korvalind::endpoints::DetectFallbackIPs[3],
};

std::string LogSlots[LogSlotCount];
std::string LastMessage;

int UpdateErrorCount = 0;
int DetectErrorCount = 0;
int ExceptionCount = 0;
int DNSDiffCount = 0;
int DNSProblemCount = 0;

std::string MessageText;
int SetIPInterval = 0;
int MyIPInterval = 0;
std::string HeartBeatToken;
std::string TariffCode;

std::string CurrentIP;
std::string PreviousIP;
std::string OlderIP;
std::string DetectedIP;
std::string LastDetectTime;
std::string LastUpdateTime;

std::string ConfigFilePath()
{
  return GetProgramDir() + "\\korvalind.ini";
}

std::string ReadSetting(const TTextKey& key)
{
  return TIniFile(ConfigFilePath()).ReadString(key.Section, key.Name, key.Default);
}

int ReadSetting(const TIntegerKey& key)
{
  return TIniFile(ConfigFilePath()).ReadInteger(key.Section, key.Name, key.Default);
}

bool ReadSetting(const TFlagKey& key)
{
  return TIniFile(ConfigFilePath()).ReadBool(key.Section, key.Name, key.Default);
}

std::string ReadSettingText(const TIntegerKey& key)
{
  return TIniFile(ConfigFilePath()).ReadString(key.Section, key.Name, std::to_string(key.Default));
}

void WriteSetting(const TTextKey& key, const std::string& value)
{
  TIniFile(ConfigFilePath()).WriteString(key.Section, key.Name, value);
}

void WriteSetting(const TIntegerKey& key, int value)
{
  TIniFile(ConfigFilePath()).WriteInteger(key.Section, key.Name, value);
}

void WriteSetting(const TFlagKey& key, bool value)
{
  TIniFile(ConfigFilePath()).WriteBool(key.Section, key.Name, value);
}

// Each key is read in its own opening of the file, so a write by the other program between two
// reads can leave old and new values side by side.
void LoadConfig()
{
  AccountName = ReadSetting(AccountKey);
  DomainName = ReadSetting(DomainKey);
  PasswordHash = ReadSetting(PasswdKey);
  // Takes the text as it stands, so a file can set codes other than "E" or "D".
  LanguageCode = ReadSetting(LanguageKey);
  // Only the low byte is kept. A Level of 300 gives 44, and -1 gives 255. Any value of 99 or more
  // logs every level and switches the broadcast off.
  LogLevel = static_cast<std::uint8_t>(ReadSetting(LevelKey) & 0xFF);
  BroadcastLog = ReadSetting(BroadcastKey);
  OfflineMode = ReadSetting(OfflineKey);
  ConfigError = ReadSetting(ConfigErrorKey);
}
