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

}  // namespace shell
