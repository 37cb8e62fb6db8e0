#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "core/service_endpoints.h"

// The client core's process-wide values: the configuration loaded from
// korvalind.ini, flags, counters, endpoint addresses, reply values, the address
// history and the log slots. Shared by the core and both front ends, main
// thread only.

// The sections of korvalind.ini.
inline constexpr const char* AccountSection = "ACCOUNT";
inline constexpr const char* LoggingSection = "LOGGING";
inline constexpr const char* OptionsSection = "OPTIONS";

// A key of korvalind.ini: its section, its name and what a reader gets when
// the file, the section or the key is missing.
struct TTextKey {
  const char* Section;
  const char* Name;
  const char* Default;
};
// Decimal text; a value that is no 32-bit integer also reads as the default.
struct TIntegerKey {
  const char* Section;
  const char* Name;
  int Default;
};
// Written as "1" and "0"; read as true when the value is an integer other
// than 0, so "yes" reads as false.
struct TFlagKey {
  const char* Section;
  const char* Name;
  bool Default;
};

// Every key of korvalind.ini. DEACTIVATED and EXIT are written, never read.
inline constexpr TTextKey AccountKey{AccountSection, "Account", ""};
inline constexpr TTextKey DomainKey{AccountSection, "Domain", korvalind::endpoints::ServiceDomain};
inline constexpr TTextKey PasswdKey{AccountSection, "Passwd", ""};  // the password's MD5 digest in hex
inline constexpr TTextKey LanguageKey{AccountSection, "Language", "E"};
inline constexpr TFlagKey OfflineKey{AccountSection, "Offline", false};
inline constexpr TFlagKey ConfigErrorKey{AccountSection, "CONFIGERROR", false};
inline constexpr TFlagKey DeactivatedKey{AccountSection, "DEACTIVATED", false};
inline constexpr TFlagKey ExitKey{AccountSection, "EXIT", false};
inline constexpr TIntegerKey LevelKey{LoggingSection, "Level", LogNormal};
inline constexpr TFlagKey BroadcastKey{OptionsSection, "Broadcast", false};

extern std::string AccountName;
extern std::string DomainName;
extern std::string PasswordHash;
extern std::string LanguageCode;     // "E" or "D": the window's language
extern std::string RequestLanguage;  // the update request's lang field, always "E"
extern std::uint8_t LogLevel;        // 0 until the first LoadConfig
extern bool BroadcastLog;
extern bool OfflineMode;
extern bool ConfigError;
extern bool Deactivated;
extern bool Sleeping;
extern bool DaemonMode;
extern bool DesktopClientRunning;
extern std::string ModeName;  // "GUI" or "Daemon"
extern std::string IdentText;
extern std::string ClientAuthCode;  // "MERVAT430" plus the mode letter once started
extern std::string SessionCode;

extern std::string UpdateServerIP;
extern std::string DetectServerIP;
extern std::string HeartBeatServerIP;
extern std::string UpdateFallbackIPs[6];
extern std::string DetectFallbackIPs[4];

// Pending log lines for the desktop window; empty when free.
inline constexpr int LogSlotCount = 9;
extern std::string LogSlots[LogSlotCount];
extern std::string LastMessage;

extern int UpdateErrorCount;
extern int DetectErrorCount;
extern int ExceptionCount;
extern int DNSDiffCount;
extern int DNSProblemCount;

extern std::string MessageText;
extern int SetIPInterval;  // ms
extern int MyIPInterval;   // ms
// Short texts: their writers keep at most ShortTextMax characters.
inline constexpr std::size_t ShortTextMax = 255;
extern std::string HeartBeatToken;
extern std::string TariffCode;

extern std::string CurrentIP;
extern std::string PreviousIP;
extern std::string OlderIP;
extern std::string DetectedIP;
extern std::string LastDetectTime;
extern std::string LastUpdateTime;

// GetProgramDir + "\korvalind.ini".
std::string ConfigFilePath();

// One key of korvalind.ini, read anew: the file is opened for the one key
// and left again, so two programs may share it. A missing file or key, or a
// file that cannot be read, gives the key's default.
std::string ReadSetting(const TTextKey& key);
int ReadSetting(const TIntegerKey& key);
bool ReadSetting(const TFlagKey& key);
// An integer key's text as it stands; the default's digits when missing.
std::string ReadSettingText(const TIntegerKey& key);

// One key written the same way; a failed write raises EIniFileException
// (platform/ini_file.h).
void WriteSetting(const TTextKey& key, const std::string& value);
void WriteSetting(const TIntegerKey& key, int value);
void WriteSetting(const TFlagKey& key, bool value);

// Reads the file anew into the configuration values; a missing file or key
// gives the defaults. Deactivated, DEACTIVATED and EXIT are never read.
void LoadConfig();
