// What a WebSocket handler receives: the TCP stream (now owned by the handler) and the upgrade
// request, to pass to websocket::stream::async_accept. Include only from *.beast.cpp files.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/request.hpp"

namespace zelto::http {

struct WsUpgrade {
  boost::beast::tcp_stream stream;
  boost::beast::http::request<boost::beast::http::string_body> upgradeRequest;
  Request request;  // the same request parsed: path, query (e.g. ?token=), route params
  // The connection's place among the server's open connections; keep it as long as the socket.
  std::shared_ptr<const void> slot;

  explicit WsUpgrade(boost::beast::tcp_stream&& s) : stream(std::move(s)) {}
};

}  // namespace zelto::http
