#include "net/connection_manager.h"

#include <optional>

#include "net/fingerprint.h"
#include "net/received_chain.h"
#include "net/stream_client.h"
#include "net/vocabulary.h"
#include "util/log.h"

namespace velnox {

namespace {
const Text kNotConnected = "\xCE\xB4\xC1\xAC\xBD\xD3";  // 未连接
const Text kDebugging = "\xB5\xF7\xCA\xD4\xD6\xD0";     // 调试中
const Text kConnected = "\xD2\xD1\xC1\xAC\xBD\xD3";     // 已连接
// 服务器未启动或检测网络是否畅通
const Text kLostCaption =
    "\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xC6\xF4\xB6\xAF\xBB\xF2\xBC\xEC\xB2\xE2\xCD\xF8\xC2\xE7\xCA\xC7\xB7\xF1"
    "\xB3\xA9\xCD\xA8";
}  // namespace

ConnectionManager::ConnectionManager(StreamClient& client, Endpoints endpoints, ConnectionView& view,
                                     std::function<void(Task)> post, EffectTargets targets,
                                     Downloader download)
    : m_client(client),
      m_endpoints(std::move(endpoints)),
      m_view(view),
      m_post(std::move(post)),
      m_targets(targets),
      m_download(std::move(download)) {}

void ConnectionManager::enter(ConnectionState state) {
  m_state = state;
  switch (state) {
    case ConnectionState::NotConnected:
      m_view.setStatusText(kNotConnected);
      break;
    case ConnectionState::Debugging:
      m_view.setStatusText(kDebugging);
      break;
    case ConnectionState::Connected:
      m_view.setStatusText(kConnected);
      break;
  }
}

ConnectionManager::~ConnectionManager() { waitForAttempt(); }

void ConnectionManager::waitForAttempt() {
  if (m_worker.joinable()) m_worker.join();
}

bool ConnectionManager::connectTo(const Text& host, int port) {
  {
    std::lock_guard lock(m_orderMutex);
    m_announced = false;
  }
  const bool ok = m_client.connect(port, host, [this](const StreamEvent* e) { onServerEvent(e); });
  VELNOX_LOG(Net, "connect to " << host << ':' << port << (ok ? ": connected" : ": failed"));
  if (!ok) {
    // Nothing of a failed attempt may stay held back.
    std::lock_guard lock(m_orderMutex);
    m_announced = true;
    for (Task& t : m_held) m_post(std::move(t));
    m_held.clear();
  }
  return ok;
}

void ConnectionManager::announceConnection(Task first) {
  std::lock_guard lock(m_orderMutex);
  if (first) m_post(std::move(first));
  for (Task& t : m_held) m_post(std::move(t));
  m_held.clear();
  m_announced = true;
}

void ConnectionManager::postInOrder(Task task) {
  std::lock_guard lock(m_orderMutex);
  if (m_announced) {
    m_post(std::move(task));
  } else {
    m_held.push_back(std::move(task));
  }
}

void ConnectionManager::connectAtStart() {
  std::optional<ConnectionState> state;
  if (connectTo(m_endpoints.debugHost, m_endpoints.debugPort)) {
    state = ConnectionState::Debugging;
  } else if (connectTo(m_endpoints.productionHost, m_endpoints.productionPort)) {
    state = ConnectionState::Connected;
  }
  if (state) {
    enter(*state);
    m_view.setCaption(concat({"Velnox  V", m_view.versionTag()}));
    announceConnection(nullptr);
  }
}

void ConnectionManager::sendHello() { sendMessage(m_client, helloMessage()); }

void ConnectionManager::reconnectTick() {
  if (m_state != ConnectionState::NotConnected) return;
  // One attempt at a time; the window thread never waits for it.
  if (m_inFlight.exchange(true)) return;
  waitForAttempt();
  m_worker = std::thread([this] {
    if (connectTo(m_endpoints.productionHost, m_endpoints.productionPort)) {
      announceConnection([this] {
        m_view.setCaption(concat({"Velnox  V", m_view.versionTag()}));
        enter(ConnectionState::Connected);
        sendHello();
      });
    }
    m_inFlight.store(false);
  });
}

void ConnectionManager::onServerEvent(const StreamEvent* event) {
  switch (StreamClient::eventKind(event)) {
    case 0:
      VELNOX_LOG(Net, "connection lost; reconnect ticks try " << m_endpoints.productionHost << ':'
                                                              << m_endpoints.productionPort);
      postInOrder([this] { onConnectionLost(); });
      break;
    case 1: {
      std::string bytes;
      if (!StreamClient::eventData(event, bytes)) return;
      VELNOX_LOG(Net, "received " << leadingToken(bytes) << ", " << bytes.size() << " bytes");
      // The token chain, the decoding of payloads and the downloads run here, off the window
      // thread; a catalogue stays UTF-8 until its rows are shown.
      std::vector<Effect> effects = tokenChainOnUtf8(std::move(bytes));
      if (effects.empty()) return;
      fetchDownloads(effects, m_download);
      // One task per message: on the window thread its effects run straight on their targets.
      postInOrder([this, effects = std::move(effects)] { runEffects(effects, m_targets); });
      break;
    }
    default:
      break;
  }
}

void ConnectionManager::onConnectionLost() {
  m_view.setCaption(kLostCaption);
  enter(ConnectionState::NotConnected);
  m_view.resetLoginButton();
}

}  // namespace velnox
