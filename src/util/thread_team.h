// A team of threads for the loops of one piece of work: the caller and its
// helpers take the items of a loop one by one until none is left.
#ifndef KESTRANE_UTIL_THREAD_TEAM_H
#define KESTRANE_UTIL_THREAD_TEAM_H

#include <algorithm>
#include <cstddef>
#include <functional>

namespace kestrane {

// The room the members of a team take together, at most (beyond one
// member's), for what each holds of a series it works on: a few series of
// millions of points are worked on by fewer members at once.
constexpr long long kTeamScratch = 256LL << 20;

class ThreadTeam {
  public:
    // A team of members threads, the caller among them (at least one).
    explicit ThreadTeam(int members = 1) : members_(members < 1 ? 1 : members) {}
    int members() const { return members_; }
    // A team of at most most of these members (one at least): for loops
    // whose members each take room by what they work on.
    ThreadTeam AtMost(long long most) const {
        return ThreadTeam(
            static_cast<int>(std::max<long long>(1, std::min<long long>(members_, most))));
    }
    // Calls item(i, member) for every i from 0 up to n, each once, on the
    // team's threads (member 0 is the calling thread; each member from 0 up
    // to members() runs on one thread at a time), and returns when all are
    // done. The items are taken in ascending order, each by the next member
    // free. The first exception an item throws is thrown here once every
    // member has stopped; no item is begun after it.
    void ForEach(size_t n, const std::function<void(size_t item, int member)>& item) const;

  private:
    int members_;
};

}  // namespace kestrane

#endif
