#pragma once
// The connection's face on the main window: status panel 0, the caption, the login button.
#include "net/connection_manager.h"
#include "widgets/window_set.h"

namespace velnox {

class MainConnectionView final : public ConnectionView {
 public:
  explicit MainConnectionView(WindowSet& windows) : m_windows(windows) {}
  void setStatusText(const Text& text) override;
  void setCaption(const Text& caption) override;
  Text versionTag() override;
  void resetLoginButton() override;

 private:
  WindowSet& m_windows;
};

}  // namespace velnox
