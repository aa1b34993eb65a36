#include "shell/launcher.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "platform/process_guard.hpp"
#include "platform/runtime_dir.hpp"
#include "shell/forward_client.hpp"
#include "shell/instance_key.hpp"
#include "shell/startup_failure.hpp"
#include "shell/ui_entry.hpp"

namespace shell {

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

  QLibrary module(module_path);
  auto ui_main = reinterpret_cast<UiMain>(module.resolve(kUiMainSymbol));
  if (!ui_main) {
    return report_startup_failure(module.errorString().toLocal8Bit().toStdString());
  }
  const LaunchContext context{me.args, key.server_name, claim.lock.get()};
  return ui_main(argc, argv, &context);
}

}  // namespace shell
