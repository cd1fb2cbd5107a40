// Precompiled header of the Beast translation units (*.beast.cpp).
#pragma once
#include <utility> // Boost 1.74's Asio coroutine headers need it first with GCC 12 in C++20
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
