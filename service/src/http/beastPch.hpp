// Precompiled header of the Beast translation units (*.beast.cpp).
#pragma once

// Boost 1.74's Asio coroutine headers need <utility> first with GCC 12 in C++20.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
