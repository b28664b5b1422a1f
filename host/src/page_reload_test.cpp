#include "page_reload.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace host {
namespace {

TEST(PageReload, TheReloadedAddressKeepsTheScreenAndSaysWhy) {
  struct Case {
    std::string uri;
    PageEnd end;
    std::string want;
  } cases[] = {
      {"app://localhost/tournaments", PageEnd::crashed,
       "app://localhost/tournaments#reloaded=crashed"},
      {"app://localhost/tournaments/7?tab=bracket", PageEnd::out_of_memory,
       "app://localhost/tournaments/7?tab=bracket#reloaded=memory"},
      // A page reloaded once and ended again says only the last end.
      {"app://localhost/teams#reloaded=crashed", PageEnd::out_of_memory,
       "app://localhost/teams#reloaded=memory"},
      {"app://localhost/players#section", PageEnd::ended_by_host,
       "app://localhost/players#reloaded=ended"},
  };
  for (const auto& c : cases) EXPECT_EQ(reloaded_uri(c.uri, c.end), c.want) << c.uri;
}

TEST(PageReload, AViewWhoseProcessKeepsEndingIsGivenUp) {
  PageEnds ends;
  auto t = PageEnds::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 1; i < PageEnds::kLimit; ++i)
    EXPECT_TRUE(ends.reload_after(t + std::chrono::seconds(i))) << i;
  EXPECT_FALSE(ends.reload_after(t + std::chrono::seconds(PageEnds::kLimit)));

  // Ends spread wider than the span are each reloaded.
  PageEnds spread;
  for (int i = 0; i < 3 * PageEnds::kLimit; ++i)
    EXPECT_TRUE(spread.reload_after(
        t + i * (PageEnds::kSpan / (PageEnds::kLimit - 1) + std::chrono::seconds(1))))
        << i;
}

// The fifth end within the span is the one given up on, also when earlier ends have left the
// span meanwhile; an end past the give-up is given up on as well.
TEST(PageReload, TheGiveUpCountsOnlyTheEndsWithinTheSpan) {
  using std::chrono::seconds;
  auto t = PageEnds::Clock::time_point{} + std::chrono::hours(1);
  struct Case {
    const char* what;
    std::vector<seconds> ends;  // after t
    bool last_reloaded;
  } cases[] = {
      {"five ends in ten seconds",
       {seconds(0), seconds(2), seconds(4), seconds(6), seconds(8)},
       false},
      {"the fifth end just within the span",
       {seconds(0), seconds(1), seconds(2), seconds(3), PageEnds::kSpan},
       false},
      {"the first end just out of the span",
       {seconds(0), seconds(1), seconds(2), seconds(3), PageEnds::kSpan + seconds(1)},
       true},
      {"an old end and four new ones",
       {seconds(0), seconds(200), seconds(201), seconds(202), seconds(203)},
       true},
      {"an end after the give-up",
       {seconds(0), seconds(1), seconds(2), seconds(3), seconds(4), seconds(5)},
       false},
  };
  for (const auto& c : cases) {
    PageEnds ends;
    bool reloaded = true;
    for (auto at : c.ends) reloaded = ends.reload_after(t + at);
    EXPECT_EQ(reloaded, c.last_reloaded) << c.what;
  }
}

TEST(PageReload, TheWindowSpeaksTheOperatorsLanguageElseTheSystemsElseEnglish) {
  struct Case {
    std::vector<std::string> candidates;
    std::string want;
  } cases[] = {
      {{"fr", "de_DE.UTF-8"}, "fr"},
      {{"", "de_AT.UTF-8", "de_AT", "de", "C"}, "de"},  // no choice kept: the locale's names
      {{"pt_BR.UTF-8"}, "pt-BR"},
      {{"pt_PT.UTF-8", "pt"}, "pt"},
      {{"uk_UA@euro"}, "uk"},
      {{"zh_CN.UTF-8", "C"}, "en"},
      {{}, "en"},
      // One that stands as it is wins over an earlier one known by its base code only.
      {{"de-CH", "ru"}, "ru"},
      {{"xx", "ru-RU"}, "ru"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message_language(c.candidates), c.want) << ::testing::PrintToString(c.candidates);
}

TEST(PageReload, TheGivenUpWindowSaysHowOftenAndHowToGoOn) {
  GivenUpText en = given_up_text("en", PageEnds::kLimit, "mokrel");
  EXPECT_EQ(en.title, "The page keeps stopping");
  EXPECT_EQ(en.body,
            "The page of this window stopped 5 times within two minutes, so mokrel does not load "
            "it again. Anything typed but not saved is gone. Quit mokrel and start it again to "
            "go on working.");
  EXPECT_EQ(en.quit, "Quit mokrel");
  // An unknown language gets the English words.
  EXPECT_EQ(given_up_text("xx", PageEnds::kLimit, "mokrel").body, en.body);

  // The count in each language's own form.
  struct Case {
    const char* language;
    int ends;
    const char* times;
  } cases[] = {
      {"en", 1, "1 time"},    {"en", 5, "5 times"},  {"de", 5, "5-mal"},   {"es", 1, "1 vez"},
      {"es", 5, "5 veces"},   {"fr", 5, "5 fois"},   {"pt", 5, "5 vezes"}, {"pt-BR", 5, "5 vezes"},
      {"tr", 5, "5 kez"},     {"pl", 1, "1 raz"},    {"pl", 2, "2 razy"},  {"pl", 5, "5 razy"},
      {"pl", 22, "22 razy"},  {"ru", 1, "1 раз"},    {"ru", 2, "2 раза"},  {"ru", 5, "5 раз"},
      {"ru", 11, "11 раз"},   {"ru", 12, "12 раз"},  {"ru", 21, "21 раз"}, {"ru", 23, "23 раза"},
      {"ru", 112, "112 раз"}, {"uk", 1, "1 раз"},    {"uk", 3, "3 рази"},  {"uk", 5, "5 разів"},
      {"uk", 14, "14 разів"}, {"uk", 24, "24 рази"},
  };
  for (const auto& c : cases)
    EXPECT_NE(given_up_text(c.language, c.ends, "mokrel").body.find(c.times), std::string::npos)
        << c.language << " " << c.ends << ": " << given_up_text(c.language, c.ends, "mokrel").body;
}

// Every language of the page has words of its own, each naming the program and leaving no
// place unfilled.
TEST(PageReload, EveryLanguageOfThePageHasItsOwnWords) {
  std::set<std::string> bodies;
  int languages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MOKREL_I18N_DIR)) {
    if (!entry.is_directory()) continue;
    std::string language = entry.path().filename().string();
    ++languages;
    EXPECT_EQ(message_language({language}), language) << "no words in " << language;
    GivenUpText t = given_up_text(language, PageEnds::kLimit, "Prog");
    for (const std::string* s : {&t.title, &t.body, &t.quit}) {
      EXPECT_EQ(s->find('{'), std::string::npos) << language << ": " << *s;
      EXPECT_FALSE(s->empty()) << language;
    }
    EXPECT_NE(t.body.find("Prog"), std::string::npos) << language;
    EXPECT_NE(t.body.find('5'), std::string::npos) << language;
    EXPECT_NE(t.quit.find("Prog"), std::string::npos) << language;
    bodies.insert(t.body);
  }
  EXPECT_GE(languages, 10);
  EXPECT_EQ(static_cast<int>(bodies.size()), languages) << "two languages share their words";
}

}  // namespace
}  // namespace host
