#pragma once
// Diagnostics of the plain C++ layers, for finding out why a connection, a message or a
// download did not do what was expected. Nothing is written unless the program has set a
// sink and turned a category on: the windowed program connects the categories to Qt's
// velnox.net, velnox.http and velnox.ui, so that QT_LOGGING_RULES decides, and the lines go
// to standard error. A line of a category that is off costs one relaxed load and a branch;
// its parts are neither evaluated nor formatted.
//
// A line never carries a password, an account or the text of a message: only tokens, sizes,
// endpoints, addresses and outcomes.
#include <atomic>
#include <sstream>
#include <string_view>

namespace velnox::log {

enum class Category : unsigned char {
  Net,   // the connection to the server: attempts, losses, messages, refusals
  Http,  // documents and picture downloads
  Ui,    // what the windows refuse: addresses, pictures
};
inline constexpr int kCategoryCount = 3;

// Takes one finished line, from any thread. Control bytes are already escaped.
using Sink = void (*)(Category category, std::string_view line);

namespace detail {
inline std::atomic<bool> enabledFlags[kCategoryCount] = {};
}  // namespace detail

inline bool enabled(Category category) noexcept {
  return detail::enabledFlags[static_cast<int>(category)].load(std::memory_order_relaxed);
}

// Where every category's lines go; nullptr takes the sink away and turns every category off.
void setSink(Sink sink);
// Turning a category on has no effect while there is no sink.
void setEnabled(Category category, bool on);
// Hands a line to the sink, if any: bytes below 0x20 and 0x7F become \xNN (a line from the
// network cannot forge another), and a line is cut after kMaxLineBytes.
void write(Category category, std::string_view line);
inline constexpr std::size_t kMaxLineBytes = 1024;

// Collects one line and writes it when it goes out of scope.
class Line {
 public:
  explicit Line(Category category) : m_category(category) {}
  ~Line() { write(m_category, m_out.view()); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  template <typename T>
  Line& operator<<(const T& part) {
    m_out << part;
    return *this;
  }

 private:
  Category m_category;
  std::ostringstream m_out;
};

}  // namespace velnox::log

// VELNOX_LOG(Net, "connect to " << host << ':' << port): the parts are evaluated only when
// the category is on.
#define VELNOX_LOG(category, ...)                                            \
  do {                                                                       \
    if (::velnox::log::enabled(::velnox::log::Category::category)) {         \
      ::velnox::log::Line(::velnox::log::Category::category) << __VA_ARGS__; \
    }                                                                        \
  } while (false)
