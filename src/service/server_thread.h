// The TLS WebSocket listener.
//
// Threads: Start() launches the listener thread, which activates the server (loads the PEM files,
// binds the port on every address, listens with a backlog of 15) and then accepts connections
// until Deactivate() wakes it; accept failures are logged (once a minute at most) and accepting
// goes on. Each accepted connection, up to max_connections at once (more are closed right after
// accept, with a log line), has TCP keep-alive on and gets a thread of its own, which runs the
// connect handler (TLS handshake), the execute handler again and again while the connection is
// open (the WebSocket handshake once, then one message per call, handed to the
// IConnectionHandler) and finally the disconnect handler, after what was queued for the client has
// gone out. Each connection also has a writer thread of its own, so that sends never wait for the
// client (client_connection.h). Connections do not share state; each reply goes back on the
// connection that asked.
//
// Shutdown: Deactivate() wakes the listener thread, which closes the listening socket and every
// connection (each connection thread then ends at its next read or write, running OnDisconnect)
// and waits up to 5 s for the connection threads. The destructor joins every thread that is still
// running, so no connection thread outlives the listener or touches it once destroyed.
//
// Ownership: the listener owns its TLS context, the listening socket, the connections and their
// threads; the handler is borrowed. A handler may keep a connection (shared) beyond its thread;
// the connection then stays usable but closed.
//
// Locks: `lock_` guards the phase, the list of connections and the count of running connection
// threads; it is never held while a thread is joined or a handler runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/thread_annotations.h"
#include "service/client_connection.h"
#include "service/connection_handler.h"
#include "service/tls_context.h"

namespace kestrom {

struct ServerThreadOptions {
  int port = 443;
  // Folder (with a trailing "/") holding server_cert.pem, server_key.pem and ca_cert.pem.
  std::string certificate_dir;
  // The service log's GravaLog; may be empty.
  std::function<int(const std::string&)> log;
  // Not owned; must outlive the TServerThread. May be null (messages are then dropped).
  IConnectionHandler* handler = nullptr;
  // A message longer than this closes its connection (INI sitef/max_message_bytes); 0 means the
  // default.
  uint64_t max_message_bytes = 64ull << 20;
  // A TLS or WebSocket handshake not finished in this time closes its connection
  // (INI sitef/handshake_timeout_seconds); 0 or less means the default.
  int handshake_timeout_seconds = 30;
  // A client that takes none of the bytes queued for it in this time is disconnected
  // (INI sitef/send_timeout_seconds); 0 or less means the default.
  int send_timeout_seconds = 30;
  // A client whose unsent bytes would exceed this is disconnected; 0 means the default.
  uint64_t max_queued_bytes = 64ull << 20;
  // A client that sends no byte at all in this time after its handshake is disconnected
  // (INI sitef/idle_timeout_seconds); 0 or less means the default.
  int idle_timeout_seconds = 600;
  // Connections beyond this many open at once are closed right after accept, with a log line
  // (INI sitef/max_connections); 0 or less means the default.
  int max_connections = 64;
  // Bytes of messages being received at once, over all connections: a connection whose next
  // frame would pass it is closed with a log line (INI sitef/max_inflight_bytes); 0 means the
  // default.
  uint64_t max_inflight_bytes = 128ull << 20;
  // The normalised origins whose browsers may connect (INI sitef/allowed_origins, read with
  // ParseAllowedOrigins); nothing: any origin. A handshake from another origin gets 403 and a log
  // line; one without Origin is served.
  std::optional<std::vector<std::string>> allowed_origins;
};

// Created and controlled by the service host on its thread; Active() may be asked from any thread.
class TServerThread {
 public:
  // Nothing listens yet. Throws Exception when the listener thread's wake-up cannot be made.
  explicit TServerThread(ServerThreadOptions options);
  // Deactivates and joins the listener thread if still running, then joins every connection
  // thread (waiting for handlers that have not returned yet).
  ~TServerThread();
  TServerThread(const TServerThread&) = delete;
  TServerThread& operator=(const TServerThread&) = delete;

  // Starts the listener thread, which activates the server. An activation failure (port in use,
  // a PEM file missing or unreadable, a key that does not match) writes "Erro ao ativar servidor
  // socket: " and its cause to the log and ends the listener thread. Call once.
  void Start();
  // Closes the listening socket and every connection; waits up to 5 s for connection threads.
  // Returns at once when the listener thread has already ended.
  void Deactivate();
  // Joins the listener thread.
  void WaitFor();
  // Listening right now.
  bool Active() const { return active_; }
  // Waits until the activation started by Start() succeeded or failed; gives Active().
  bool WaitForActivation();

 private:
  struct Connection {
    std::shared_ptr<ClientConnection> connection;
    std::thread thread;
    bool finished = false;  // guarded by lock_: the thread has left its handlers; join it
    // Guarded by lock_: disconnected to make room for a newer connection (MakeRoom).
    bool evicted = false;
  };
  enum class Phase { kCreated, kActivating, kListening, kStopped };

  void Execute();
  // Opens the TLS context and the listening socket; throws Exception with the cause.
  void Activate();
  void AcceptConnections();
  void AcceptOne();
  // Whether a newly accepted connection may be served: yes below max_connections; at the
  // limit, the oldest connection that has not finished its handshakes is disconnected to make
  // room (a flood of silent sockets cannot lock a till out for the handshake time-out), and
  // no when every connection finished its handshakes.
  bool MakeRoom();
  void RunConnection(Connection& entry);
  // Takes the connection threads that have finished out of the list, to be joined.
  std::list<Connection> TakeFinished() KESTROM_REQUIRES(lock_);
  // Joins the threads of `finished`, outside lock_.
  static void Join(std::list<Connection>& finished);
  void CloseConnections();
  void SetPhase(Phase phase);
  // Signals waker_, so the listener thread looks at stopping_ and at finished connections.
  void Wake();
  void Log(const std::string& text) const;
  // Logs `text` unless a line was logged through `last` less than a minute ago.
  void LogLimited(std::optional<std::chrono::steady_clock::time_point>& last,
                  const std::string& text);

  // Constant after construction.
  const ServerThreadOptions options_;
  const ConnectionOptions connection_options_;
  const int max_connections_;
  SocketWaker waker_;  // wakes the listener thread; any thread signals it

  // Used by the listener thread only, while it runs.
  SslCtxPtr tls_;
  Socket listener_;
  // When an accept failure, a refusal over max_connections and a connection closed to make room
  // were last logged.
  std::optional<std::chrono::steady_clock::time_point> accept_error_logged_;
  std::optional<std::chrono::steady_clock::time_point> refusal_logged_;
  std::optional<std::chrono::steady_clock::time_point> eviction_logged_;

  std::atomic<bool> active_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;  // touched by the host's thread only

  Mutex lock_;
  std::condition_variable changed_;  // the phase changed or a connection thread finished
  Phase phase_ KESTROM_GUARDED_BY(lock_) = Phase::kCreated;
  std::list<Connection> connections_ KESTROM_GUARDED_BY(lock_);
  size_t running_ KESTROM_GUARDED_BY(lock_) = 0;  // connection threads that have not finished
  // Of those, the ones MakeRoom disconnected: they no longer count against the limit.
  size_t evicted_unfinished_ KESTROM_GUARDED_BY(lock_) = 0;
};

}  // namespace kestrom
