#include "net/connection_manager.h"

#include <chrono>
#include <optional>

#include "net/fingerprint.h"
#include "net/received_chain.h"
#include "net/socket_posix.h"
#include "net/stream_client.h"
#include "net/vocabulary.h"
#include "util/encoding.h"
#include "util/log.h"
#include "util/picture.h"

namespace velnox {

namespace {
const Text kNotConnected = "\xCE\xB4\xC1\xAC\xBD\xD3";  // 未连接
const Text kDebugging = "\xB5\xF7\xCA\xD4\xD6\xD0";     // 调试中
const Text kConnected = "\xD2\xD1\xC1\xAC\xBD\xD3";     // 已连接
// 服务器未启动或检测网络是否畅通
const Text kLostCaption =
    "\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xC6\xF4\xB6\xAF\xBB\xF2\xBC\xEC\xB2\xE2\xCD\xF8\xC2\xE7\xCA\xC7\xB7\xF1"
    "\xB3\xA9\xCD\xA8";

// The picture rule keeps at most five ad transfers and a few covers of the open detail window
// wanted at once, and an abandoned transfer gives up within moments: with this many workers no
// picture waits for another place's transfer, and no flood of messages adds threads.
constexpr std::size_t kDownloadWorkers = 16;

// The host's address as dotted text, resolved on a thread of its own. A resolver cannot be
// interrupted, so once `stopping` turns true the attempt gives up on it at once, and that
// thread finishes later on its own, touching only what it shares with this call.
std::optional<std::string> resolveAbandonably(const Text& host, const std::atomic<bool>& stopping) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    std::uint32_t address = 0;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host] {
    std::uint32_t address = 0;
    const bool ok = sock::resolveIpv4(host, address);
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->ok = ok;
    shared->address = address;
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  while (!shared->finished) {
    if (stopping.load()) return std::nullopt;
    shared->done.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (!shared->ok) return std::nullopt;
  return sock::ipv4Text(shared->address);
}
}  // namespace

ConnectionManager::ConnectionManager(StreamClient& client, Endpoints endpoints, ConnectionView& view,
                                     std::function<void(Task)> post, EffectTargets targets,
                                     PictureFetch download)
    : m_client(client),
      m_endpoints(std::move(endpoints)),
      m_view(view),
      m_post(std::move(post)),
      m_targets(targets),
      m_pictureOrder(PictureOrder::Hooks{
          .start =
              [this](PictureOrder::TransferId id, const Text& url) {
                m_downloads.submit(id, url, [this, id](Bytes bytes) {
                  // Decoded here, on the worker, and kept alive by the landing until it is
                  // shown: the window thread only swaps the picture in.
                  std::shared_ptr<const void> decoded = sharedDecodedPicture(bytes);
                  postInOrder(
                      [this, id, picture = LandedPicture{std::move(bytes), std::move(decoded)}]() mutable {
                        m_pictureOrder.landed(id, std::move(picture));
                      });
                });
              },
          .abandon = [this](PictureOrder::TransferId id) { m_downloads.abandon(id); },
          .applyAds =
              [this](const std::vector<AdEntry>& entries) {
                if (m_targets.ads) m_targets.ads->applyAdList(entries);
              },
          .windowAwaits = [this](int slot) { return m_targets.ads && m_targets.ads->windowAwaits(slot); },
          .applyCover =
              [this](const Text& payload, const Bytes& cover, const CoverTurn& turn) {
                if (m_targets.detail) m_targets.detail->applyCoverInTurn(payload, cover, turn);
              },
          .currentWindow = [this] { return m_targets.detail ? m_targets.detail->coverWindow() : 0; },
      }),
      m_downloads(std::move(download), kDownloadWorkers) {}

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

ConnectionManager::~ConnectionManager() {
  shutdown();
  waitForAttempt();
}

void ConnectionManager::shutdown() {
  m_stopping = true;
  m_downloads.stop();
}

void ConnectionManager::waitForAttempt() {
  if (m_worker.joinable()) m_worker.join();
}

bool ConnectionManager::connectTo(const Text& host, int port, std::string firstMessage) {
  {
    std::lock_guard lock(m_orderMutex);
    m_announced = false;
  }
  const bool ok = m_client.connect(
      port, host, [this](const StreamEvent* e) { onServerEvent(e); }, std::move(firstMessage));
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
    // The hello goes into the connection before anyone else can send on it, so it is the
    // first message on the wire even when a tick or a click sends before the announcement
    // below has run on the window thread.
    const std::optional<std::string> address = resolveAbandonably(m_endpoints.productionHost, m_stopping);
    if (address && !m_stopping.load() &&
        connectTo(*address, m_endpoints.productionPort, toUtf8(helloMessage()))) {
      announceConnection([this] {
        m_view.setCaption(concat({"Velnox  V", m_view.versionTag()}));
        enter(ConnectionState::Connected);
      });
    }
    m_inFlight.store(false);
  });
}

void ConnectionManager::onServerEvent(const StreamEvent* event) {
  switch (StreamClient::eventKind(event)) {
    case kConnectionLostEvent:
      VELNOX_LOG(Net, "connection lost; reconnect ticks try " << m_endpoints.productionHost << ':'
                                                              << m_endpoints.productionPort);
      postInOrder([this] { onConnectionLost(); });
      break;
    case kMessageEvent: {
      std::string bytes;
      if (!StreamClient::eventData(event, bytes)) return;
      receive(std::move(bytes));
      break;
    }
    default:
      break;
  }
}

void ConnectionManager::receive(std::string bytes) {
  VELNOX_LOG(Net, "received " << leadingToken(bytes) << ", " << bytes.size() << " bytes");
  // The token chain and the decoding of payloads run here, off the window thread; a catalogue
  // stays UTF-8 until its rows are shown.
  std::vector<Effect> effects = tokenChainOnUtf8(std::move(bytes));
  if (effects.empty()) return;
  SplitMessage split = splitPictures(std::move(effects));
  // One task, the message's turn: its effects run straight on their targets, without waiting
  // for any download.
  postInOrder([this, split = std::move(split)]() mutable { takeTurn(split.now, split.pictures); });
}

void ConnectionManager::takeTurn(const std::vector<Effect>& now, std::vector<Effect>& pictures) {
  runEffects(now, m_targets);
  for (Effect& e : pictures) {
    if (e.kind == EffectKind::AdList && m_targets.ads) {
      // The order first: it asks whether a window waits for the picture this list replaces.
      const std::vector<AdEntry> entries = e.adEntries;
      m_pictureOrder.adList(std::move(e.adEntries));
      m_targets.ads->adListTurn(adListLines(e.payload), entries);
    } else if (e.kind == EffectKind::CoverAddress && m_targets.detail) {
      // The cover reads the windows now, in its turn, however late its picture lands.
      m_pictureOrder.cover(std::move(e.payload), m_targets.detail->coverTurn());
    }
  }
}

void ConnectionManager::onConnectionLost() {
  m_view.setCaption(kLostCaption);
  enter(ConnectionState::NotConnected);
  m_view.resetLoginButton();
}

}  // namespace velnox
