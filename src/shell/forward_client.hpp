#pragma once
// The executable's first step: become the running instance, or hand the
// command line to the one that runs.
//
//   tryLock(lock file) ── got it ──► Primary (the lock is kept for life)
//        │ held by another process
//        ▼
//   connect(socket) ── connected ──► peer is this user? ── no ──► Failed
//        │                                 │ yes
//        │                                 ▼
//        │                send args + cwd, await the ack ──► Forwarded
//        │ not listening yet (the other one is still starting)
//        └──► retry for a while, then Failed
#include <QLockFile>
#include <QString>
#include <memory>

#include "shell/instance_key.hpp"

namespace shell {

struct Claim {
  enum Kind { Primary, Forwarded, Failed } kind = Failed;
  std::unique_ptr<QLockFile> lock;  // Primary: held until the process ends
  QString error;                    // Failed: why
};

Claim claim_or_forward(const InstanceKey& key, const shell::Forwarded& message);

}  // namespace shell
