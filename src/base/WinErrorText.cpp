/*
 * Turns an error code into the system's message. Each constructor without a ready text goes
 * through Lookup, which maps a socket code to its errno, asks strerror_r and strips white space
 * from the end. found_ tells a missing text, given out as null, from an empty one.
 */
#include "base/WinErrorText.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// Socket error codes (10000 + n) and the errno values with the same meaning.
struct SocketCode {
  int code;
  int error;
};
constexpr SocketCode kSocketCodes[] = {
    {10004, EINTR},           {10009, EBADF},           {10013, EACCES},
    {10014, EFAULT},          {10022, EINVAL},          {10024, EMFILE},
    {10035, EWOULDBLOCK},     {10036, EINPROGRESS},     {10037, EALREADY},
    {10038, ENOTSOCK},        {10039, EDESTADDRREQ},    {10040, EMSGSIZE},
    {10041, EPROTOTYPE},      {10042, ENOPROTOOPT},     {10043, EPROTONOSUPPORT},
    {10044, ESOCKTNOSUPPORT}, {10045, EOPNOTSUPP},      {10046, EPFNOSUPPORT},
    {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},      {10049, EADDRNOTAVAIL},
    {10050, ENETDOWN},        {10051, ENETUNREACH},     {10052, ENETRESET},
    {10053, ECONNABORTED},    {10054, ECONNRESET},      {10055, ENOBUFS},
    {10056, EISCONN},         {10057, ENOTCONN},        {10058, ESHUTDOWN},
    {10059, ETOOMANYREFS},    {10060, ETIMEDOUT},       {10061, ECONNREFUSED},
    {10062, ELOOP},           {10063, ENAMETOOLONG},    {10064, EHOSTDOWN},
    {10065, EHOSTUNREACH},    {10066, ENOTEMPTY},       {10068, EUSERS},
    {10069, EDQUOT},          {10070, ESTALE},          {10071, EREMOTE},
};

} // namespace

WinErrorText::WinErrorText(int code) { Lookup(code); }

WinErrorText::WinErrorText(int code, const char *) { Lookup(code); }

WinErrorText::WinErrorText(const char *text) : text_(text ? text : ""), found_(text != nullptr) {}

WinErrorText::WinErrorText() { Lookup(errno); }

void WinErrorText::Lookup(int code) {
  for (const SocketCode &s : kSocketCodes)
    if (s.code == code) {
      // 10061 becomes ECONNREFUSED here; a code that is not in the table goes on unchanged and is
      // read as an errno.
      code = s.error;
      break;
    }
  // strerror_r gives "Unknown error N" for a code it has no text for.
  char buffer[256];
  // This is the GNU form of strerror_r: it may return a text of its own and leave buffer unused,
  // so only the returned pointer counts.
  const char *text = strerror_r(code, buffer, sizeof buffer);
  // Compares 13 characters, the length of "Unknown error", because the number after them varies.
  if (!text || std::strncmp(text, "Unknown error", 13) == 0)
    return;
  text_ = text;
  while (!text_.empty() && std::isspace(static_cast<unsigned char>(text_.back())))
    text_.pop_back();
  found_ = true;
}
