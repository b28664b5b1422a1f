// node --test tools/function_lengths/
import { test } from "node:test";
import assert from "node:assert/strict";
import { functionsIn, readAllowList } from "./function_lengths.mjs";

const body = (n) => Array.from({ length: n }, (_, k) => `  x += ${k};`).join("\n");
const found = (text) => functionsIn(text).map((f) => `${f.name}:${f.line}:${f.lines}`);

test("functions at every level are found with their header line and length", () => {
  const text = [
    "namespace a::b {", // 1
    "template <class T>", // 2
    "int twice(T t) {", // 3
    "  return t * 2;", // 4
    "}", // 5
    "struct S : Base {", // 6
    " public:", // 7
    "  S() : a_{1}, b_(2) {", // 8
    "    run();", // 9
    "  }", // 10
    "  bool operator==(const S& o) const noexcept { return a_ == o.a_; }", // 11
    "  auto tail() const -> std::vector<int> {", // 12
    "    return {};", // 13
    "  }", // 14
    "  int a_{0};", // 15
    "};", // 16
    "const Row kRows[] = {", // 17
    '    {"a", 1},', // 18
    "};", // 19
    "TEST(Suite, Case) {", // 20
    "  EXPECT_TRUE(true);", // 21
    "}", // 22
    'extern "C" {', // 23
    "void c_call(void) {}", // 24
    "}", // 25
    "}  // namespace a::b", // 26
  ].join("\n");
  assert.deepEqual(found(text), [
    "twice:2:4",
    "S:8:3",
    "operator==:11:1",
    "tail:12:3",
    "TEST(Suite, Case):20:3",
    "c_call:24:1",
  ]);
});

test("braces in comments, strings, raw strings, characters and preprocessor lines count for nothing", () => {
  const text = [
    "void f() {",
    "  // } a closing brace in a comment",
    '  /* { and } */ const char* s = "}{\\"}";',
    '  auto raw = R"js(function () { return "}"; })js";',
    "  char c = '}'; int n = 1'000;",
    "#define OPEN {",
    "  if (s) { g(); }",
    "}",
    "void h() {}",
  ].join("\n");
  assert.deepEqual(found(text), ["f:1:8", "h:9:1"]);
});

test("a lambda is part of the function that holds it, and a long function is measured whole", () => {
  const text = ["void outer() {", "  auto fn = [](int v) {", body(200), "  };", "}"].join("\n");
  assert.deepEqual(found(text), ["outer:1:204"]);
});

test("the allow-list names a function by its file and name; comments are its reasons", () => {
  const allowed = readAllowList("# header\nhost/src/a.cpp inflate  # a state machine\n\n");
  assert.deepEqual([...allowed], ["host/src/a.cpp inflate"]);
});
