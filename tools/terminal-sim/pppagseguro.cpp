// Card-terminal SDK stand-in: the exported functions, buffer sizes, result
// record and return codes the program expects, talking to the simulated
// terminal through the serial-port stand-in (see protocol.hpp).
//
//   InitBTConnection ─▶ load BTSerial from this library's own folder
//                       resolve SerialPort* by name  (dlsym / GetProcAddress)
//                       open the port, HELO exchange
//   payment / last sale / refund ─▶ purge, request, ACK / CARD / RSLT reads
//
// Every read goes through BTSerial's SerialPortRead with a time-out a real SDK
// would pick; tests shorten them with the TARVO_SIM_*_WAIT_MS variables.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "btserial.hpp"
#include "protocol.hpp"
#include "sdk_export.hpp"
#include "sdk_record.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
using namespace sdkrecord;

#ifdef _WIN32
using LibHandle = HMODULE;
// Loaded by bare name, so the Windows DLL search order decides which file is found.
LibHandle load_btserial() { return LoadLibraryW(L"BTSerial.dll"); }
void* resolve(LibHandle lib, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(lib, name));
}
void release(LibHandle lib) { FreeLibrary(lib); }
#else
using LibHandle = void*;
std::string own_folder() {
  Dl_info info{};
  // dladdr on one of this library's own functions yields the library's path; "/opt/sim/libx.so"
  // gives "/opt/sim/", and a path without a slash gives "", which makes loading fail.
  if (!dladdr(reinterpret_cast<void*>(&own_folder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}
LibHandle load_btserial() {
  std::string folder = own_folder();
  if (folder.empty()) return nullptr;
  // RTLD_NOW makes unresolved symbols fail at load time, and RTLD_LOCAL keeps the library's
  // symbols out of the global namespace.
  return dlopen((folder + "libBTSerial.so").c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* resolve(LibHandle lib, const char* name) { return dlsym(lib, name); }
void release(LibHandle lib) { dlclose(lib); }
#endif

// Function pointers resolved from BTSerial; connected turns true only once the port has opened,
// and disconnect resets everything to this default.
struct Driver {
  LibHandle lib = nullptr;
  btserial::OpenFn open = nullptr;
  btserial::WriteFn write = nullptr;
  btserial::ReadFn read = nullptr;
  btserial::PlainFn purge = nullptr;
  btserial::PlainFn close = nullptr;
  bool connected = false;
};

struct Sdk {
  std::mutex mutex;
  bool named = false;
  std::string app_name;
  std::string app_version;
  Driver driver;
  // Raised before every request, so the first request carries 1; read_frame skips any frame whose
  // seq differs.
  std::uint32_t seq = 0;

  // Closes the port only if it was opened, unloads the library, and clears every pointer, so a
  // second call does nothing more.
  void disconnect() {
    if (driver.connected && driver.close) driver.close();
    if (driver.lib) release(driver.lib);
    driver = Driver{};
  }
#ifndef _WIN32
  // A copy unloaded without UnloadDriverConnection still closes its port.
  ~Sdk() { disconnect(); }
#endif
};

Sdk& sdk() {
  static Sdk instance;
  return instance;
}

// An override counts only when the whole text is a decimal between 0 and 600000: "0" is taken,
// while "abc", "5s" or "700000" fall back.
int wait_ms(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 600000) return fallback;
  return static_cast<int>(value);
}

// Time-outs a real SDK would use: short for acknowledgements and for the body
// that follows a header, long for the customer and for the final answer.
int hello_wait() { return wait_ms("TARVO_SIM_HELLO_WAIT_MS", 3000); }
int ack_wait() { return wait_ms("TARVO_SIM_ACK_WAIT_MS", 500); }
int body_wait() { return wait_ms("TARVO_SIM_BODY_WAIT_MS", 500); }
int card_wait() { return wait_ms("TARVO_SIM_CARD_WAIT_MS", 5000); }
int result_wait() { return wait_ms("TARVO_SIM_RESULT_WAIT_MS", 2000); }

// Length of a NUL-terminated text in a buffer of `size` bytes; -1 when the
// buffer holds no NUL.
long bounded_length(const char* text, std::size_t size) {
  // "ABC" followed by NUL in a 26-byte limit gives 3; 26 bytes without a NUL give -1, so a longer
  // text is refused rather than read past.
  if (!text) return -1;
  const void* nul = std::memchr(text, '\0', size);
  return nul ? static_cast<const char*>(nul) - text : -1;
}

bool digits_only(const char* text, long length) {
  for (long i = 0; i < length; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // Empty text does not count as digits.
  return length > 0;
}

enum class ReadStatus { ok, timeout, broken };

ReadStatus read_frame(Driver& d, std::uint32_t seq, int wait, simproto::Frame& out) {
  for (;;) {
    unsigned char head[simproto::kHeaderSize];
    // A time-out is kept apart from a short or negative read, which means the stream is broken.
    int n = d.read(head, static_cast<int>(sizeof head), wait);
    if (n == btserial::kSerialTimeout) return ReadStatus::timeout;
    if (n != static_cast<int>(sizeof head)) return ReadStatus::broken;
    auto header = simproto::parse_header(head);
    if (!header) return ReadStatus::broken;
    std::string body(header->length, '\0');
    if (header->length > 0) {
      n = d.read(reinterpret_cast<unsigned char*>(body.data()), static_cast<int>(body.size()),
                 body_wait());
      if (n == btserial::kSerialTimeout) return ReadStatus::timeout;
      if (n != static_cast<int>(body.size())) return ReadStatus::broken;
    }
    // A stale frame is skipped only after its body is read, keeping the stream aligned, and the
    // next read starts a fresh wait.
    if (header->seq != seq) continue;  // late answer to an abandoned request
    out = simproto::Frame{*header, simproto::parse_body(body)};
    return ReadStatus::ok;
  }
}

struct Stage {
  const char* type;  // expected progress frame; "RSLT" ends the exchange
  int wait_ms;
};

struct Answer {
  int code = kGenericError;
  simproto::Fields fields;
};

Answer fail_with(int code, const char* message) { return Answer{code, {{"message", message}}}; }

// Sends one request and walks the stages; a RSLT frame ends it at any stage.
template <std::size_t N>
Answer exchange(Sdk& s, const char* type, const simproto::Fields& request,
                const Stage (&stages)[N]) {
  Driver& d = s.driver;
  std::uint32_t seq = ++s.seq;
  // Purging before the write drops leftovers, such as a late answer to an exchange that timed out.
  d.purge();
  std::string frame = simproto::encode_frame(type, seq, 0, request);
  int written = d.write(reinterpret_cast<const unsigned char*>(frame.data()),
                        static_cast<int>(frame.size()));
  // A short write or an error code from the write is reported as kTimeout.
  if (written != static_cast<int>(frame.size()))
    return fail_with(kTimeout, "FALHA AO ENVIAR PARA O TERMINAL");
  for (const Stage& stage : stages) {
    simproto::Frame reply;
    switch (read_frame(d, seq, stage.wait_ms, reply)) {
      case ReadStatus::timeout:
        return fail_with(kTimeout, "TEMPO ESGOTADO AGUARDANDO O TERMINAL");
      case ReadStatus::broken:
        // After garbled or unexpected data the queues are dropped so the next exchange starts
        // clean.
        d.purge();
        return fail_with(kGenericError, "RESPOSTA INV\xC1LIDA DO TERMINAL");
      case ReadStatus::ok:
        break;
    }
    // A RSLT at any stage ends the exchange with the terminal's own code and fields, as when a
    // payment is refused before any CARD frame.
    if (reply.header.type == "RSLT") return Answer{reply.header.code, reply.fields};
    if (reply.header.type != stage.type) {
      d.purge();
      return fail_with(kGenericError, "RESPOSTA INESPERADA DO TERMINAL");
    }
  }
  return fail_with(kGenericError, "RESPOSTA INCOMPLETA DO TERMINAL");
}

// The record is written on failures too, carrying the message field.
int finish(const Answer& answer, void* record) {
  write_record(static_cast<unsigned char*>(record), answer.fields);
  return answer.code;
}

int not_connected(void* record) {
  return finish(fail_with(kNotReady, "TERMINAL N\xC3O CONECTADO"), record);
}
}  // namespace

TARVO_SIM_EXPORT int SetVersionName(const char* name, const char* version) {
  // The name may hold up to 25 bytes before its NUL and the version up to 10; empty texts are
  // refused.
  long name_length = bounded_length(name, 26);
  long version_length = bounded_length(version, 11);
  if (name_length <= 0 || version_length <= 0) return kBadArgument;
  Sdk& s = sdk();
  std::lock_guard lock(s.mutex);
  s.app_name.assign(name, static_cast<std::size_t>(name_length));
  s.app_version.assign(version, static_cast<std::size_t>(version_length));
  s.named = true;
  return kOk;
}

TARVO_SIM_EXPORT const char* GetVersionLib(void) { return "1.0.12-sim"; }

TARVO_SIM_EXPORT int InitBTConnection(const char* port) {
  Sdk& s = sdk();
  std::lock_guard lock(s.mutex);
  // SetVersionName must succeed first, because HELO sends the name and version.
  if (!s.named) return kNotInitialised;
  // The port name must be 1 to 8 bytes long.
  if (bounded_length(port, 9) <= 0) return kBadArgument;
  s.disconnect();
  Driver& d = s.driver;
  d.lib = load_btserial();
  if (!d.lib) return kNoBtSerial;
  d.open = reinterpret_cast<btserial::OpenFn>(resolve(d.lib, "SerialPortOpen"));
  d.write = reinterpret_cast<btserial::WriteFn>(resolve(d.lib, "SerialPortWrite"));
  d.read = reinterpret_cast<btserial::ReadFn>(resolve(d.lib, "SerialPortRead"));
  d.purge = reinterpret_cast<btserial::PlainFn>(resolve(d.lib, "SerialPortPurge"));
  d.close = reinterpret_cast<btserial::PlainFn>(resolve(d.lib, "SerialPortClose"));
  // All five functions are needed; if any is missing the library is unloaded again.
  if (!d.open || !d.write || !d.read || !d.purge || !d.close) {
    s.disconnect();
    return kNoBtSerial;
  }
  if (d.open(port) != 0) {
    s.disconnect();
    return kNotReady;
  }
  // Marked connected before HELO so that disconnect closes the port if the greeting fails.
  d.connected = true;
  const Stage stages[] = {{"RSLT", hello_wait()}};
  Answer hello = exchange(s, "HELO", {{"app", s.app_name}, {"version", s.app_version}}, stages);
  if (hello.code != kOk) {
    s.disconnect();
    // A kGenericError from a garbled or unexpected answer passes through; time-outs and the
    // terminal's own refusals become kNotReady.
    return hello.code == kGenericError ? kGenericError : kNotReady;
  }
  return kOk;
}

TARVO_SIM_EXPORT int SimplePaymentTransaction(int type, int installment_type, int installments,
                                              const char* amount, const char* user_reference,
                                              void* result) {
  // Without a record nothing is written, only the code is returned.
  if (!result) return kBadArgument;
  Sdk& s = sdk();
  std::lock_guard lock(s.mutex);
  if (!s.driver.connected) return not_connected(result);
  // The amount may hold up to 32 bytes and the reference up to 10; an empty reference is allowed,
  // and only a missing NUL gives -1.
  long amount_length = bounded_length(amount, 33);
  long reference_length = bounded_length(user_reference, 11);
  bool single = installment_type == 1 && installments == 1;
  // Split payments are only for type 1 with 2 to 99 installments: type 1, installment_type 2, 3
  // installments passes, while type 2 with installment_type 2 is refused.
  bool split = installment_type == 2 && type == 1 && installments >= 2 && installments <= 99;
  if (type < 1 || type > 3 || !(single || split) || reference_length < 0)
    return finish(fail_with(kBadArgument, "PAR\xC2METROS INV\xC1LIDOS"), result);
  // A missing NUL gives length -1, which digits_only refuses; all zeros such as "000" pass the
  // digit check but fail the greater-than-zero test.
  if (!digits_only(amount, amount_length) || std::strtoll(amount, nullptr, 10) <= 0)
    return finish(fail_with(kBadArgument, "VALOR INV\xC1LIDO"), result);
  const simproto::Fields request = {
      {"type", std::to_string(type)},
      {"installment_type", std::to_string(installment_type)},
      {"installments", std::to_string(installments)},
      {"amount", std::string(amount, static_cast<std::size_t>(amount_length))},
      {"user_reference", std::string(user_reference, static_cast<std::size_t>(reference_length))}};
  // The payment waits for the acknowledgement, then for the card, then for the final answer, each
  // with its own time-out.
  const Stage stages[] = {{"ACK", ack_wait()}, {"CARD", card_wait()}, {"RSLT", result_wait()}};
  return finish(exchange(s, "PAY", request, stages), result);
}

TARVO_SIM_EXPORT int GetLastApprovedTransactionStatus(void* result) {
  if (!result) return kBadArgument;
  Sdk& s = sdk();
  std::lock_guard lock(s.mutex);
  if (!s.driver.connected) return not_connected(result);
  const Stage stages[] = {{"RSLT", result_wait()}};
  return finish(exchange(s, "LAST", {}, stages), result);
}

TARVO_SIM_EXPORT int CancelTransaction(void* result) {
  if (!result) return kBadArgument;
  Sdk& s = sdk();
  std::lock_guard lock(s.mutex);
  if (!s.driver.connected) return not_connected(result);
  // A refund has no card stage: acknowledgement, then the final answer.
  const Stage stages[] = {{"ACK", ack_wait()}, {"RSLT", result_wait()}};
  return finish(exchange(s, "RFND", {}, stages), result);
}

TARVO_SIM_EXPORT int UnloadDriverConnection(void) {
  Sdk& s = sdk();
  std::lock_guard lock(s.mutex);
  // Answers kOk even when nothing was connected.
  s.disconnect();
  return kOk;
}
