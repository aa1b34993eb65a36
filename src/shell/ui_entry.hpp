#pragma once
// The boundary between the executable and the user-interface module.
#include <QLockFile>
#include <QString>
#include <QStringList>

namespace shell {

struct LaunchContext {
  QStringList args;       // this process's command line, program path first
  QString server_name;    // where second launches will knock
  QLockFile* lock;        // held for the life of the process
};

// Exported by the module as a C symbol.
using UiMain = int (*)(int argc, char** argv, const LaunchContext* context);
inline constexpr const char* kUiMainSymbol = "tarvo_ui_main";
inline constexpr const char* kUiModuleName = "tarvo-pos-ui";

// Also exported: shows `text` (UTF-8) in a dialog of its own and returns once
// the user closed it. Only with a display (platform/display.hpp).
using UiNotice = void (*)(int argc, char** argv, const char* text);
inline constexpr const char* kUiNoticeSymbol = "tarvo_ui_notice";

// The status of a program that did not start because another copy runs on
// its data folder.
inline constexpr int kAnotherCopyStatus = 1;

}  // namespace shell
