// One HTTP connection of the server: reads each request's head, decides how much body to take
// (or refuses it unread), hands the request to the application or a WebSocket route, and writes
// the answer, each step within its time-out; kept alive between requests. Beast types: include
// only from *.beast.cpp files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/server.hpp"

namespace zelto::http {

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `slot` is the connection's place among the server's open connections, held for as long as
  // the socket lives (handed on with it to a WebSocket).
  Session(boost::asio::ip::tcp::socket&& socket, Router& router, ServerHooks& hooks,
          const ServerOptions& options, std::shared_ptr<const void> slot);

  void start();

 private:
  void awaitNextRequest();
  void readHeader();
  void planBody();
  void readBody();
  void bodyRead(boost::beast::error_code ec);
  void serve();
  void tooLarge();
  void refuse(Response res);
  void lingerClose();
  void drain();
  template <class Body>
  void prepare(boost::beast::http::response<Body>& msg, const Response& res);
  void write(Response res);
  template <class Message>
  void send(std::shared_ptr<Message> msg);
  template <class Message, class Serializer>
  void writeSome(std::shared_ptr<Message> msg, std::shared_ptr<Serializer> serializer);
  void written();
  std::string remote();
  void close();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Router& router_;
  ServerHooks& hooks_;
  const ServerOptions& options_;
  std::shared_ptr<const void> slot_;
  std::shared_ptr<const void> hold_;  // the plan's hold, until the answer is written
  Request head_;
  unsigned version_ = 11;
  bool keepAlive_ = true;
  bool linger_ = false;
  std::uint64_t drainLeft_ = 0;
  std::array<char, 16384> drainBuffer_;
};

}  // namespace zelto::http
