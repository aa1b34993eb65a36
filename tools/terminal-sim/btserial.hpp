#pragma once
// Functions exported by the serial-port stand-in (libBTSerial.so /
// BTSerial.dll). The SDK stand-in never links against them: it resolves each
// by name after loading the library, while it connects.
//
// SerialPortOpen(port)            0, or kSerialNotFound / kSerialIoError
// SerialPortWrite(buffer, length) count written, or a negative code
// SerialPortRead(buffer, length, timeout_ms)
//     waits until at least `length` bytes are queued, then reads exactly
//     `length`; answers kSerialTimeout when the time-out passes first and then
//     leaves whatever arrived in the queue for the next read.
// SerialPortPurge()               drops both queues
// SerialPortClose()               0; closing a closed port is harmless

namespace btserial {
inline constexpr int kSerialNotFound = -2001;
inline constexpr int kSerialIoError = -2002;
inline constexpr int kSerialNotOpen = -2003;
inline constexpr int kSerialTimeout = -2004;

using OpenFn = int (*)(const char*);
using WriteFn = int (*)(const unsigned char*, int);
using ReadFn = int (*)(unsigned char*, int, int);
using PlainFn = int (*)();
}  // namespace btserial
