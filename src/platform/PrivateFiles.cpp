/*
 * Moves a claim between NameClaim objects, leaving the source Unavailable with its handles at -1,
 * so that one object alone answers for the release.
 */
#include "platform/PrivateFiles.h"

#include <utility>

namespace vmc::platform {

NameClaim::NameClaim(NameClaim&& other) noexcept
    : state_(std::exchange(other.state_, ClaimState::Unavailable)),
      handle_(std::exchange(other.handle_, -1)),
      folder_(std::exchange(other.folder_, -1)),
      name_(std::move(other.name_)),
      mine_(std::exchange(other.mine_, false)) {}

NameClaim& NameClaim::operator=(NameClaim&& other) noexcept {
    if (this != &other) {
        // The claim held until now goes first, or its handles would be overwritten and lost.
        release();
        state_ = std::exchange(other.state_, ClaimState::Unavailable);
        handle_ = std::exchange(other.handle_, -1);
        folder_ = std::exchange(other.folder_, -1);
        name_ = std::move(other.name_);
        mine_ = std::exchange(other.mine_, false);
    }
    return *this;
}

}  // namespace vmc::platform
