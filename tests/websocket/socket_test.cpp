// The platform sockets under the listener, over loopback connections: what each call reports when
// the peer sends, closes or resets, and the wake-ups another thread relies on.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/types.h"
#include "support/test_env.h"

namespace kestrom {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Shorter than a Windows wait slice, so that a wait with this deadline reports only real events.
constexpr auto kShortWait = 50ms;

// The wait for something that does happen.
bool ReadyWithin(NativeSocket socket, bool for_write, std::chrono::milliseconds limit = 2s) {
  const auto deadline = Clock::now() + limit;
  SocketWait wait{socket, for_write};
  while (Clock::now() < deadline) {
    if (WaitSockets({&wait, 1}, deadline) > 0 && wait.ready) return true;
  }
  return false;
}

bool ReadyNow(NativeSocket socket) {
  SocketWait wait{socket};
  return WaitSockets({&wait, 1}, Clock::now() + kShortWait) > 0 && wait.ready;
}

// A client connection and the server's end of it.
struct LoopbackPair {
  LoopbackPair() {
    listener = ListenOnLoopback("127.0.0.1", 4);
    client = ConnectToLoopback(LocalPort(listener));
    EXPECT_TRUE(ReadyWithin(listener.Handle(), false));
    Accepted accepted = AcceptConnection(listener);
    server = std::move(accepted.socket);
    peer = accepted.peer;
  }
  Socket listener, client, server;
  std::string peer;
};

std::string ReceiveAll(NativeSocket socket, size_t count) {
  std::string bytes;
  char chunk[64];
  while (bytes.size() < count && ReadyWithin(socket, false)) {
    const SocketIoResult got = ReceiveSome(socket, chunk, sizeof chunk);
    if (got.status != SocketIo::kDone) break;
    bytes.append(chunk, got.bytes);
  }
  return bytes;
}

TEST(Socket, AcceptsWithThePeersAddressAndNothingWhenNoneIsWaiting) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.server.Valid());
  EXPECT_EQ(pair.peer, "127.0.0.1:" + std::to_string(LocalPort(pair.client)));
  const Accepted none = AcceptConnection(pair.listener);
  EXPECT_FALSE(none.socket.Valid());
  EXPECT_EQ(none.error, 0);
}

TEST(Socket, SendAndReceiveReportWouldBlockDataAndTheOrderlyClose) {
  LoopbackPair pair;
  char byte;
  EXPECT_EQ(ReceiveSome(pair.server.Handle(), &byte, 1).status, SocketIo::kWouldBlock);
  const SocketIoResult sent = SendSome(pair.client.Handle(), "hello", 5);
  EXPECT_EQ(sent.status, SocketIo::kDone);
  EXPECT_EQ(sent.bytes, 5u);
  EXPECT_EQ(ReceiveAll(pair.server.Handle(), 5), "hello");
  pair.client.Close();
  ASSERT_TRUE(ReadyWithin(pair.server.Handle(), false));
  EXPECT_EQ(ReceiveSome(pair.server.Handle(), &byte, 1).status, SocketIo::kClosed);
}

// A peer that closes with bytes it never read resets the connection: sends then fail as a reset
// (without SIGPIPE ending the process on Linux).
TEST(Socket, APeerThatClosesUnreadResetsTheConnection) {
  LoopbackPair pair;
  ASSERT_EQ(SendSome(pair.server.Handle(), "unread", 6).status, SocketIo::kDone);
  ASSERT_TRUE(ReadyWithin(pair.client.Handle(), false));
  pair.client.Close();
  SocketIoResult result{SocketIo::kDone};
  const auto deadline = Clock::now() + 2s;
  while (result.status == SocketIo::kDone && Clock::now() < deadline) {
    result = SendSome(pair.server.Handle(), "more", 4);
  }
  EXPECT_EQ(result.status, SocketIo::kReset) << SocketErrorText(result.error);
  EXPECT_FALSE(SocketErrorText(result.error).empty());
}

TEST(Socket, ShutdownWakesAThreadWaitingOnTheSocket) {
  LoopbackPair pair;
  auto waiter = std::async(std::launch::async, [&] {
    SocketWait wait{pair.server.Handle()};
    WaitSockets({&wait, 1}, std::nullopt);
    char byte;
    return ReceiveSome(pair.server.Handle(), &byte, 1).status;
  });
  EXPECT_EQ(waiter.wait_for(kShortWait), std::future_status::timeout);
  ShutdownSocket(pair.server.Handle());
  ASSERT_EQ(waiter.wait_for(2s), std::future_status::ready);
  EXPECT_NE(waiter.get(), SocketIo::kWouldBlock);
}

// A receiver that waits in the receive call keeps each wait's own deadline, whatever the wait
// before it was, takes what has arrived even at the deadline, and leaves sends that never wait.
TEST(Socket, AWaitingReceiverKeepsEachDeadlineAndSendsNeverWait) {
  LoopbackPair pair;
  WaitingReceiver receiver(pair.server.Handle());
  char bytes[16];
  for (const auto limit : {300ms, 60ms, 200ms}) {
    const auto start = Clock::now();
    EXPECT_EQ(receiver.Receive(bytes, sizeof bytes, start + limit).status, SocketIo::kWouldBlock);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, limit);
    EXPECT_LT(waited, limit + 150ms) << "after a wait of another length";
  }
  ASSERT_EQ(SendSome(pair.client.Handle(), "late", 4).status, SocketIo::kDone);
  ASSERT_TRUE(ReadyWithin(pair.server.Handle(), false));
  SocketIoResult got = receiver.Receive(bytes, sizeof bytes, Clock::now() - 1ms);
  EXPECT_EQ(got.status, SocketIo::kDone);
  EXPECT_EQ(std::string(bytes, got.bytes), "late");
  auto sender = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(kShortWait);
    return SendSome(pair.client.Handle(), "hi", 2).status;
  });
  got = receiver.Receive(bytes, sizeof bytes, std::nullopt);
  EXPECT_EQ(sender.get(), SocketIo::kDone);
  EXPECT_EQ(got.status, SocketIo::kDone);
  EXPECT_EQ(std::string(bytes, got.bytes), "hi");
  // The client reads nothing: the server's sends fill the connection and then report it.
  const std::string chunk(64 * 1024, 'x');
  SocketIoResult sent{SocketIo::kDone};
  const auto deadline = Clock::now() + 5s;
  while (sent.status == SocketIo::kDone && Clock::now() < deadline) {
    sent = SendSome(pair.server.Handle(), chunk.data(), chunk.size());
  }
  EXPECT_EQ(sent.status, SocketIo::kWouldBlock);
}

TEST(Socket, ShutdownEndsAWaitingReceive) {
  LoopbackPair pair;
  WaitingReceiver receiver(pair.server.Handle());
  auto waiter = std::async(std::launch::async, [&] {
    char byte;
    return receiver.Receive(&byte, 1, std::nullopt).status;
  });
  EXPECT_EQ(waiter.wait_for(kShortWait), std::future_status::timeout);
  ShutdownSocket(pair.server.Handle());
  ASSERT_EQ(waiter.wait_for(2s), std::future_status::ready);
  EXPECT_NE(waiter.get(), SocketIo::kWouldBlock);
}

TEST(Socket, AWakerStaysSignalledUntilDrained) {
  SocketWaker waker;
  EXPECT_FALSE(ReadyNow(waker.Handle()));
  for (int i = 0; i < 3; ++i) waker.Signal();
  EXPECT_TRUE(ReadyWithin(waker.Handle(), false));
  EXPECT_TRUE(ReadyNow(waker.Handle())) << "a wait does not take the signal";
  waker.Drain();
  EXPECT_FALSE(ReadyNow(waker.Handle())) << "one drain takes every signal";
  // Signalled from another thread, as connection threads do.
  std::async(std::launch::async, [&] { waker.Signal(); }).wait();
  EXPECT_TRUE(ReadyWithin(waker.Handle(), false));
}

TEST(Socket, ConnectingWhereNothingListensFailsWithTheSystemsReason) {
  const int port = test::PickFreePort();
  try {
    ConnectToLoopback(port);
    ADD_FAILURE() << "connected to port " << port;
  } catch (const Exception& e) {
    const std::string text = e.what();
    EXPECT_TRUE(text.starts_with("connect: ")) << text;
    EXPECT_GT(text.size(), std::string("connect: ").size()) << text;
  }
}

TEST(Socket, APortHeldByAListenerCannotBeListenedOnAgain) {
  const Socket first = ListenOnEveryAddress(0, 1);
  const int port = LocalPort(first);
  try {
    ListenOnEveryAddress(port, 1);
    ADD_FAILURE() << "port " << port << " was listened on twice";
  } catch (const Exception& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("porta " + std::to_string(port) + ": "))
        << e.what();
  }
}

}  // namespace
}  // namespace kestrom
