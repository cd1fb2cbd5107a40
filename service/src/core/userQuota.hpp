// How many of something each user holds at once (open sockets, uploads in progress), up to a
// limit. A place is taken with a ticket and given back when the last copy of the ticket goes, so
// whoever holds the socket or the request holds the ticket.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace zelto {

class UserQuota {
 public:
  explicit UserQuota(std::size_t max) : max_(max) {}

  void setMax(std::size_t max) { max_ = max; }
  std::size_t max() const { return max_; }

  // A ticket for one more place, or null when the user holds every place already.
  std::shared_ptr<const void> take(const std::string& userId) {
    auto& held = (*counts_)[userId];
    if (held >= max_) {
      if (held == 0) counts_->erase(userId);
      return nullptr;
    }
    ++held;
    return std::make_shared<const Ticket>(counts_, userId);
  }

  std::size_t held(const std::string& userId) const {
    auto it = counts_->find(userId);
    return it == counts_->end() ? 0 : it->second;
  }

 private:
  using Counts = std::unordered_map<std::string, std::size_t>;
  struct Ticket {
    Ticket(std::shared_ptr<Counts> c, std::string u) : counts(std::move(c)), userId(std::move(u)) {}
    ~Ticket() {
      auto it = counts->find(userId);
      if (it != counts->end() && --it->second == 0) counts->erase(it);
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    std::shared_ptr<Counts> counts;
    std::string userId;
  };

  std::size_t max_;
  // Shared with the tickets, which may outlive this (a socket freed after the service stopped).
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace zelto
