#include "shell/launcher.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>
#include <memory>

#include "platform/display.hpp"
#include "platform/folder_lock.hpp"
#include "platform/owner_only.hpp"
#include "platform/paths.hpp"
#include "platform/process_guard.hpp"
#include "platform/runtime_dir.hpp"
#include "shell/forward_client.hpp"
#include "shell/instance_key.hpp"
#include "shell/shell_texts.hpp"
#include "shell/startup_failure.hpp"
#include "shell/ui_entry.hpp"

namespace shell {
namespace {

// The data folder's lock, or why there is none: `lock` null with `error`
// empty means another program holds it.
struct FolderClaim {
  std::unique_ptr<platform::FolderLock> lock;
  std::string error;
};

FolderClaim claim_data_folder() {
  FolderClaim claim;
  const auto folder = platform::data_dir();
  if (!folder) {
    claim.error = folder.error();
    return claim;
  }
  if (auto made = platform::create_owner_only_folder(*folder); !made) {
    claim.error = folder->string() + ": " + made.error();
    return claim;
  }
  auto taken = platform::FolderLock::take(*folder);
  if (!taken) {
    claim.error = taken.error();
    return claim;
  }
  claim.lock = std::move(*taken);
  return claim;
}

// Another copy runs on this data folder and could not be handed our command
// line: the text on standard error, and in a dialog of the window module
// when there is a display to show it on.
int tell_another_copy_runs(int argc, char** argv, const QString& module_path) {
  const std::string text = core::tr(texts::kAnotherCopyRuns);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (platform::display_available()) {
    QLibrary module(module_path);
    if (auto notice = reinterpret_cast<UiNotice>(module.resolve(kUiNoticeSymbol))) {
      notice(argc, argv, text.c_str());
    }
  }
  return kAnotherCopyStatus;
}

}  // namespace

int launch(int argc, char** argv) {
  // Before anything else: the memory will hold tokens and the client secret,
  // and many idle hand-over peers must not starve the process of descriptors.
  platform::make_undumpable();
  platform::raise_descriptor_limit();
  // Before Qt reads it: a private runtime folder, never a shared fallback.
  if (auto runtime = platform::settle_runtime_dir(); !runtime) {
    return report_startup_failure(runtime.error());
  }
  Forwarded me;
  QString module_path;
  InstanceKey key;
  Claim claim;
  {
    // A plain core application, only to read the command line the way the
    // platform spells it and to find our own folder; the GUI module makes its
    // own application object later.
    QCoreApplication core(argc, argv);
    me.args = QCoreApplication::arguments();
    me.cwd = QDir::currentPath();
    module_path = QDir(QCoreApplication::applicationDirPath())
                      .filePath(QString::fromLatin1(kUiModuleName));
    key = instance_key();
    claim = claim_or_forward(key, me);
  }
  if (claim.kind == Claim::Forwarded) return 0;
  if (claim.kind == Claim::Failed) {
    return report_startup_failure(claim.error.toLocal8Bit().toStdString());
  }

  // Held for the life of the process (the module ends it without returning).
  const FolderClaim folder = claim_data_folder();
  if (!folder.lock) {
    if (!folder.error.empty()) return report_startup_failure(folder.error);
    return tell_another_copy_runs(argc, argv, module_path);
  }

  QLibrary module(module_path);
  auto ui_main = reinterpret_cast<UiMain>(module.resolve(kUiMainSymbol));
  if (!ui_main) {
    return report_startup_failure(module.errorString().toLocal8Bit().toStdString());
  }
  const LaunchContext context{me.args, key.server_name, claim.lock.get()};
  return ui_main(argc, argv, &context);
}

}  // namespace shell
