// Push services on loopback addresses for the delivery tests: one that never answers and one that
// answers every request with a status of the test's choice.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace zelto::pushtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

// A port on a loopback address that takes connections (the kernel completes them) and never
// answers.
struct SilentListener {
  explicit SilentListener(const char* ip) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 64), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  ~SilentListener() {
    for (int c : connections) ::close(c);
    ::close(fd);
  }
  // Connections made to it so far.
  std::size_t connected() {
    for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0;) connections.push_back(c);
    return connections.size();
  }
  int fd;
  int port;
  std::vector<int> connections;
};

// A push service on a loopback address that answers every request with `status`.
struct AnsweringService {
  AnsweringService(const char* ip, unsigned status)
      : acceptor(io, tcp::endpoint(asio::ip::make_address(ip), 0)), status(status) {
    acceptNext();
    thread = std::thread([this] { io.run(); });
  }
  ~AnsweringService() {
    io.stop();
    thread.join();
  }
  int port() const { return acceptor.local_endpoint().port(); }

  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    beast::flat_buffer buffer;
    bhttp::request<bhttp::string_body> request;
    bhttp::response<bhttp::empty_body> response;
  };
  void acceptNext() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto c = std::make_shared<Connection>(std::move(socket));
      c->response.result(status);
      bhttp::async_read(c->socket, c->buffer, c->request, [c](beast::error_code e, std::size_t) {
        if (e) return;
        c->response.set(bhttp::field::connection, "close");
        bhttp::async_write(c->socket, c->response, [c](beast::error_code, std::size_t) {
          beast::error_code ignored;
          c->socket.shutdown(tcp::socket::shutdown_send, ignored);
        });
      });
      acceptNext();
    });
  }

  asio::io_context io;
  tcp::acceptor acceptor;
  unsigned status;
  std::thread thread;
};

}  // namespace zelto::pushtest
