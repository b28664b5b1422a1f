/*
 * Decides whether a page whose web process ended is loaded again, and supplies the words for
 * either outcome. While reload_after gives true, reloaded_uri makes the address to load; once it
 * gives false, message_language picks a language and given_up_text fills that language's row of
 * kWords with the count and the program's name. The only state kept between calls is the list of
 * recent ends in PageEnds; the rest works on its arguments and the constant table.
 */
#include "page_reload.hpp"

#include <cstring>

namespace host {

const char* page_end_name(PageEnd end) {
  switch (end) {
    case PageEnd::crashed:
      return "crashed";
    case PageEnd::out_of_memory:
      return "memory";
    case PageEnd::ended_by_host:
      return "ended";
  }
  // Reached only by a value that is none of the enumerators, since every case above returns.
  return "ended";
}

std::string reloaded_uri(const std::string& uri, PageEnd end) {
  // Without a '#', find gives npos and substr keeps the whole address. Cutting the old fragment
  // keeps repeated reloads from piling up reasons.
  std::string base = uri.substr(0, uri.find('#'));
  return base + "#reloaded=" + page_end_name(end);
}

bool PageEnds::reload_after(Clock::time_point now) {
  // The new end is counted before old ones are dropped, so the fifth within the span already gives
  // false. Looking at the front is enough as long as `now` never goes back between calls. An end
  // exactly 120 s old still counts: ends at 0, 1, 2, 3 and 120 s make five, while a last one at
  // 121 s drops the first and leaves four.
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() > kSpan) ends_.pop_front();
  return static_cast<int>(ends_.size()) < kLimit;
}

namespace {

// The window's words in each of the page's languages. `{times}` is the count with its noun,
// `{product}` the program's name. The sentences say "two minutes": the span is that long.
static_assert(PageEnds::kSpan == std::chrono::minutes(2));

struct Words {
  const char* language;
  const char* title;
  const char* body;
  const char* quit;
  // "{n} times" for a count whose plural form is one, few (2-4 in the Slavic languages) and
  // many; a language with two forms gives the second for few as well.
  const char* one;
  const char* few;
  const char* many;
};

// English must stay first, since given_up_text falls back to the first row. Tags are matched
// whole, so "pt" and "pt-BR" do not depend on their order.
constexpr Words kWords[] = {
    {"en", "The page keeps stopping",
     "The page of this window stopped {times} within two minutes, so {product} does not load it "
     "again. Anything typed but not saved is gone. Quit {product} and start it again to go on "
     "working.",
     "Quit {product}", "{n} time", "{n} times", "{n} times"},
    {"de", "Die Seite fällt immer wieder aus",
     "Die Seite dieses Fensters ist innerhalb von zwei Minuten {times} ausgefallen, daher lädt "
     "{product} sie nicht noch einmal. Eingegebenes, das nicht gespeichert war, ist verloren. "
     "Beende {product} und starte es erneut, um weiterzuarbeiten.",
     "{product} beenden", "{n}-mal", "{n}-mal", "{n}-mal"},
    {"es", "La página deja de funcionar una y otra vez",
     "La página de esta ventana dejó de funcionar {times} en dos minutos, así que {product} no "
     "la vuelve a cargar. Lo escrito sin guardar se ha perdido. Cierra {product} y vuelve a "
     "iniciarlo para seguir trabajando.",
     "Salir de {product}", "{n} vez", "{n} veces", "{n} veces"},
    {"fr", "La page s’arrête sans cesse",
     "La page de cette fenêtre s’est arrêtée {times} en deux minutes : {product} ne la recharge "
     "donc plus. Ce qui était saisi sans être enregistré est perdu. Quittez {product} et "
     "relancez-le pour continuer.",
     "Quitter {product}", "{n} fois", "{n} fois", "{n} fois"},
    {"pl", "Strona ciągle przestaje działać",
     "Strona tego okna przestała działać {times} w ciągu dwóch minut, więc {product} nie "
     "wczytuje jej ponownie. Wpisane, a niezapisane dane przepadły. Zamknij {product} i uruchom "
     "go ponownie, aby kontynuować pracę.",
     "Zamknij {product}", "{n} raz", "{n} razy", "{n} razy"},
    {"pt", "A página está sempre a parar",
     "A página desta janela parou {times} em dois minutos, por isso o {product} não a volta a "
     "carregar. O que foi escrito sem guardar perdeu-se. Feche o {product} e inicie-o de novo "
     "para continuar a trabalhar.",
     "Sair do {product}", "{n} vez", "{n} vezes", "{n} vezes"},
    {"pt-BR", "A página continua parando",
     "A página desta janela parou {times} em dois minutos, por isso o {product} não a carrega "
     "de novo. O que foi digitado sem salvar foi perdido. Feche o {product} e abra-o de novo "
     "para continuar trabalhando.",
     "Sair do {product}", "{n} vez", "{n} vezes", "{n} vezes"},
    {"ru", "Страница снова и снова останавливается",
     "Страница этого окна остановилась {times} за две минуты, поэтому {product} больше не "
     "загружает её. Введённое, но не сохранённое, потеряно. Закройте {product} и запустите его "
     "снова, чтобы продолжить работу.",
     "Выйти из {product}", "{n} раз", "{n} раза", "{n} раз"},
    {"tr", "Sayfa sürekli duruyor",
     "Bu pencerenin sayfası iki dakika içinde {times} durdu, bu yüzden {product} onu yeniden "
     "yüklemiyor. Yazılıp kaydedilmeyenler kayboldu. Çalışmaya devam etmek için {product} "
     "uygulamasını kapatıp yeniden başlatın.",
     "{product} uygulamasından çık", "{n} kez", "{n} kez", "{n} kez"},
    {"uk", "Сторінка знову й знову зупиняється",
     "Сторінка цього вікна зупинилася {times} за дві хвилини, тому {product} більше не "
     "завантажує її. Введене, але не збережене, втрачено. Закрийте {product} і запустіть його "
     "знову, щоб продовжити роботу.",
     "Вийти з {product}", "{n} раз", "{n} рази", "{n} разів"},
};

// The row whose tag equals `language` exactly, case included, or null. The pointer stays valid, as
// the table is static.
const Words* words_of(const std::string& language) {
  for (const auto& w : kWords)
    if (language == w.language) return &w;
  return nullptr;
}

// The form of "{n} times" for `n`: Polish has one form for 1 alone, Russian and Ukrainian
// theirs for 1, 21, 31… and 2-4, 22-24…; the others one for 1 and another for the rest.
const char* times_form(const Words& w, int n) {
  int tens = n % 100, ones = n % 10;
  bool slavic = std::strcmp(w.language, "ru") == 0 || std::strcmp(w.language, "uk") == 0;
  bool polish = std::strcmp(w.language, "pl") == 0;
  if (slavic || polish) {
    // In Russian and Ukrainian 21 gives `one`, but 11 and 111 give `many`. Polish 21 is not 1 and
    // falls through to `many`.
    if (polish ? n == 1 : ones == 1 && tens != 11) return w.one;
    // The last two digits keep 12 to 14 out: 22 gives `few`, while 12 and 112 give `many`.
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return w.few;
    return w.many;
  }
  return n == 1 ? w.one : w.many;
}

std::string fill_in(std::string text, const std::string& name, const std::string& value) {
  // The search goes on behind the inserted value, so a value that itself contains `name` is not
  // filled in again.
  for (size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

// "ru_RU.UTF-8" → "ru-RU", "pt_BR@euro" → "pt-BR": a locale name as a language tag.
std::string as_tag(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

}  // namespace

std::string message_language(const std::vector<std::string>& candidates) {
  std::vector<std::string> tags;
  for (const auto& c : candidates)
    if (!c.empty()) tags.push_back(as_tag(c));
  // Whole tags are tried for all candidates before any base code: {"de-CH", "ru"} gives "ru",
  // though "de" has a row too.
  for (const auto& t : tags)
    if (words_of(t)) return t;
  for (const auto& t : tags)
    if (const Words* w = words_of(t.substr(0, t.find('-')))) return w->language;
  return "en";
}

GivenUpText given_up_text(const std::string& language, int ends, const std::string& product) {
  const Words* w = words_of(language);
  if (w == nullptr) w = &kWords[0];
  std::string times = fill_in(times_form(*w, ends), "{n}", std::to_string(ends));
  // The product's name goes in last, so a name that happens to contain "{times}" is shown as it
  // is.
  auto say = [&](const char* text) {
    return fill_in(fill_in(text, "{times}", times), "{product}", product);
  };
  return {say(w->title), say(w->body), say(w->quit)};
}

}  // namespace host
