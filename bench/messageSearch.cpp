// Message search on a big workspace: 200,000 messages in 200 channels (160 public, 40 private, the
// searcher in 10 of the private ones). Two-word searches through the service's search (with its
// access filter) against the bare full-text query on the same index without any filter, measured in
// the same run; the previous collect-and-sort form is printed for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/common.hpp"
#include "api/messageSearch.hpp"
#include "core/app.hpp"
#include "core/crypto.hpp"

using namespace zelto;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a throwaway workspace on disk, fills it from seeded generators and times two-word
// searches against it. main creates the schema and two users, inserts channels and messages, then
// derives 21 queries from fixed frequency ranks of the word list. Each search form is wrapped as a
// function from query text to hit count, so timeTogether can run them interchangeably and return
// one list of milliseconds per form. The lists are reduced to percentiles and printed as ratios to
// the bare query.
constexpr int kChannels = 200;
constexpr int kPublic = 160;
constexpr int kJoinedPrivate = 10;
constexpr int kMessages = 200'000;
// Must stay above 2,501, because the query builder indexes the word list at rank 2500 plus one.
constexpr int kVocabulary = 6000;

// Pronounceable made-up words, so tokens look like text and prefixes overlap as in real speech.
std::vector<std::string> vocabulary() {
  // The order of the returned list matters: a word's index later serves as its frequency rank.
  // One-syllable forms number 23 × 8 × 9 = 1,656, so longer words are needed to reach 6,000.
  static const char* const onsets[] = {"b", "br", "c",  "ch", "d", "f",  "g", "gr", "h", "k", "l", "m",
                                       "n", "p",  "pl", "r",  "s", "st", "t", "tr", "v", "w", "z"};
  static const char* const vowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou"};
  static const char* const codas[] = {"", "n", "r", "s", "t", "nd", "ck", "ll", "m"};
  // A fixed seed yields the same words on each run, which keeps results comparable between runs.
  std::mt19937 rng(7);
  std::vector<std::string> words;
  while (static_cast<int>(words.size()) < kVocabulary) {
    std::string w;
    int syllables = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < syllables; ++s) {
      w += onsets[rng() % std::size(onsets)];
      w += vowels[rng() % std::size(vowels)];
      w += codas[rng() % std::size(codas)];
    }
    // A duplicate would hold two ranks and so occur more often than its weight says. Skipping it
    // keeps the ranks exact.
    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
  }
  return words;
}

// Takes the samples by value because sorting would otherwise destroy their run order, which the
// detail output indexes. With 420 samples p50 reads index 210 and p99 index 415 (415.8 truncated);
// the cap keeps p = 100 at index 419.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size())))];
}

using Run = std::function<std::size_t(const std::string&)>;

// Times every run of every query. The forms take turns query by query (in alternating order), so
// that the load of a shared machine falls on all of them alike.
std::vector<std::vector<double>> timeTogether(const std::vector<std::string>& queries, int rounds,
                                              const std::vector<Run>& forms) {
  std::vector<std::vector<double>> ms(forms.size());
  std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const auto& q : queries) {
      for (std::size_t k = 0; k < forms.size(); ++k) {
        // With two forms, round 0 runs 0 then 1 and round 1 runs 1 then 0, so neither always
        // profits from pages the other has just read. Samples are filed under f, the form, not
        // under k, the turn.
        auto f = r % 2 == 0 ? k : forms.size() - 1 - k;
        auto t = Clock::now();
        sink += forms[f](q);
        ms[f].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
      }
    }
  }
  if (sink == 42) std::puts("");  // keeps the work observable
  return ms;
}

}  // namespace

int main() {
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a string
  // literal.
  char tmpl[] = "/tmp/zelto-bench-search-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  {
    Config config;
    config.dataDir = dir.string();
    App app(config);
    registerModules(app);
    app.db.migrate();

    // The searcher writes nothing; the other user owns the workspace and the channels and is the
    // author of the messages.
    auto me = api::createUser(app, "searcher@example.com", std::string("Sam Searcher"));
    auto other = api::createUser(app, "other@example.com", std::string("Olga Other"));
    auto org = api::createOrganization(app, "Big Co", "big-co", other);
    api::addOrgMember(app, org, me, api::roleIdByName(app, org, "Member"));

    auto words = vocabulary();
    std::mt19937 rng(11);
    // Word frequencies follow Zipf's law, as in natural text.
    std::vector<double> weights(words.size());
    // The first word weighs 1, the second 1/2, the tenth 1/10; the distribution normalises the sum
    // itself.
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());

    auto started = Clock::now();
    std::vector<std::string> channels;
    {
      // One transaction for the whole load; committing 200,000 inserts one by one would dominate
      // the build time.
      db::Transaction tx(app.db);
      for (int c = 0; c < kChannels; ++c) {
        auto id = newId();
        bool isPublic = c < kPublic;
        app.db.run(
            "INSERT INTO channels (id, organization_id, name, type, created_by, created_at)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            id, org, "channel-" + std::to_string(c), isPublic ? "public" : "private", other, nowIso());
        app.db.run(
            "INSERT INTO channel_members (id, channel_id, user_id, role, joined_at) VALUES (?, ?, ?, ?, ?)",
            newId(), id, other, "owner", nowIso());
        // The searcher joins channels 0 to 169. The other 30 private ones hold about 15% of the
        // messages, which the access filter has to reject.
        if (isPublic || c < kPublic + kJoinedPrivate)
          app.db.run(
              "INSERT INTO channel_members (id, channel_id, user_id, role, joined_at) VALUES (?, ?, ?, ?, ?)",
              newId(), id, me, "member", nowIso());
        channels.push_back(id);
      }
      for (int n = 0; n < kMessages; ++n) {
        std::string body;
        // Bodies have 6 to 20 words.
        int length = 6 + static_cast<int>(rng() % 15);
        for (int k = 0; k < length; ++k) (body += body.empty() ? "" : " ") += words[pick(rng)];
        char at[32];
        // Message n is stamped n seconds after the start, so number 199,999 falls on day 3 at
        // 07:33:19. Fixed-width fields make text order equal time order, and insertion order
        // agrees with both.
        std::snprintf(at, sizeof at, "2026-01-%02dT%02d:%02d:%02d.000Z", 1 + n / 86400 % 28, n / 3600 % 24,
                      n / 60 % 60, n % 60);
        app.db.run(
            "INSERT INTO messages (id, channel_id, author_id, body, created_at) VALUES (?, ?, ?, ?, ?)",
            newId(), channels[rng() % channels.size()], other, body, std::string(at));
      }
      tx.commit();
    }
    std::printf(
        "message search: %d messages in %d channels (%d public, %d private, the searcher in %d)"
        " built in %.1f s\n",
        kMessages, kChannels, kPublic, kChannels - kPublic, kJoinedPrivate,
        std::chrono::duration<double>(Clock::now() - started).count());

    // Two-word searches across the frequency range: common, middling and rare words, typed in full
    // or as the first letters of a word.
    std::vector<std::string> queries;
    const std::size_t ranks[] = {2, 9, 40, 150, 600, 2500};
    for (std::size_t a = 0; a < std::size(ranks); ++a)
      for (std::size_t b = a; b < std::size(ranks); ++b) {
        // The next rank is taken so that the two words differ even when a equals b: ranks 2 and 2
        // give words 2 and 3.
        std::string second = words[ranks[b] + 1];
        // Seven of the 21 pairs get a shortened second word. Five letters become three, while a
        // three-letter word keeps two.
        if ((a + b) % 3 == 0) second = second.substr(0, std::max<std::size_t>(2, second.size() - 2));
        queries.push_back(words[ranks[a]] + " " + second);
      }

    auto search = [&](const std::string& q) { return api::searchMessageIds(app.db, org, me, q).size(); };
    // Uses the same ftsQuery translation as the form below, so both match the same text.
    auto bare = [&](const std::string& q) {
      return app.db
          .texts("SELECT rowid FROM message_search WHERE message_search MATCH ? ORDER BY rowid DESC LIMIT 50",
                 api::ftsQuery(q))
          .size();
    };
    // Sorting on message columns instead of the index's rowid means that the limit can't cut the
    // work short: the matches must be gathered first.
    auto collectAndSort = [&](const std::string& q) {
      return app.db
          .texts(
              "SELECT m.id FROM message_search s JOIN messages m ON m.rowid = s.rowid JOIN channels c ON "
              "c.id ="
              " m.channel_id WHERE message_search MATCH ? AND c.organization_id = ? AND (c.type = 'public' OR"
              " EXISTS (SELECT 1 FROM channel_members cm WHERE cm.channel_id = c.id AND cm.user_id = ?))"
              " ORDER BY m.created_at DESC, m.id DESC LIMIT 50",
              api::ftsQuery(q), org, me)
          .size();
    };

    // The default of 20 rounds over 21 queries gives 420 samples per form.
    const int rounds = std::getenv("ZELTO_BENCH_ROUNDS") ? std::atoi(std::getenv("ZELTO_BENCH_ROUNDS")) : 20;
    timeTogether(queries, 1, {search, bare});  // warm the page cache and the statement cache
    auto ms = timeTogether(queries, rounds, {bare, search});
    const auto& bareMs = ms[0];
    const auto& searchMs = ms[1];
    // Measured on its own with a fifth of the rounds, by default 4 × 21 = 84 samples, so its
    // percentiles are coarser.
    auto oldMs = timeTogether(queries, std::max(1, rounds / 5), {collectAndSort})[0];

    auto line = [&](const char* name, const std::vector<double>& ms) {
      std::printf("  %-44s p50 %7.3f ms (%.2fx)   p99 %7.3f ms (%.2fx)\n", name, percentile(ms, 50),
                  percentile(ms, 50) / percentile(bareMs, 50), percentile(ms, 99),
                  percentile(ms, 99) / percentile(bareMs, 99));
    };
    std::printf("%zu two-word searches x %d rounds; ratios to the bare full-text query\n", queries.size(),
                rounds);
    // Round 0 stores its samples in query order, so index i is the first timed run of query i. The
    // hit count comes from an extra search that isn't timed.
    if (std::getenv("ZELTO_BENCH_DETAIL"))
      for (std::size_t i = 0; i < queries.size(); ++i)
        std::printf("    %-28s bare %8.3f ms  search %8.3f ms  (%zu hits)\n", queries[i].c_str(), bareMs[i],
                    searchMs[i], search(queries[i]));
    line("bare FTS5 query, no access filter (baseline)", bareMs);
    line("service search with access filter", searchMs);
    line("previous form: collect every match, then sort", oldMs);
    // The worse of the median and tail ratios counts. It is only printed: the exit code doesn't
    // depend on the target.
    const double worst = std::max(percentile(searchMs, 50) / percentile(bareMs, 50),
                                  percentile(searchMs, 99) / percentile(bareMs, 99));
    std::printf("search/baseline: %.2fx (target at most 2x)\n", worst);
  }
  // The block above has ended and destroyed the App, so the directory goes only after its user is
  // gone.
  std::filesystem::remove_all(dir);
  return 0;
}
