#pragma once
// Where the single-instance lock and the hand-over socket of this user live.
// Shared by the executable (which claims or forwards) and the user-interface
// module (which listens). QtCore only.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace shell {

struct InstanceKey {
  QString lock_path;    // a lock file in the user's runtime folder
  QString server_name;  // the local socket the running instance listens on:
                        // a path beside the lock (Linux), a pipe name (Windows)
  QString error;        // set when the user has no private runtime folder
};

// Keyed by the application identifier and the user's runtime folder, which
// belongs to one user only. Both ends check that the peer is this user.
InstanceKey instance_key();

// One second launch: its whole argument list (program path first) and its
// working directory.
struct Forwarded {
  QStringList args;
  QString cwd;
};

// The hand-over message: a 4-byte big-endian length, then the JSON object
// {"args": [...], "cwd": "..."}. The receiver answers one byte when done.
// A longer announcement is refused at once: a Windows command line holds at
// most 32,767 UTF-16 units, a link far less.
inline constexpr qint64 kMaxForwardBytes = 256 * 1024;
inline constexpr char kForwardAck = '\x06';
QByteArray encode_forward(const Forwarded& forwarded);
// Decodes the JSON body; false when it is not a well-formed message.
bool decode_forward(const QByteArray& body, Forwarded& out);

}  // namespace shell
