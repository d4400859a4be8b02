// resolve_url against Node's built-in URL over a table of bases and references: every pair is
// resolved by both, in one node run, and the answers (or the failures) must agree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/url.h"

namespace {

struct Case {
  std::string base;
  std::string ref;
};

const std::vector<std::string> kBases = {
    "http://example.com/live/stream/index.m3u8?token=abc#frag",
    "https://cdn.example.org:8443/a/b/c/",
    "http://user:pa%20ss@Example.COM:80/dir/file.m3u8",
    "https://[2001:db8::1]/hls/master.m3u8",
    "http://10.0.0.5:8080/x",
    // Against an opaque base only absolute addresses parse: how the proxy parses a target alone.
    "about:blank",
};

const std::vector<std::string> kRefs = {
    // absolute, normalised on the way
    "http://other.example/seg1.ts",
    "HTTPS://CDN.Example.NET:443/Path/Seg.ts",
    "http://host:80/",
    "http://host:0080/p",
    "http://host:65535/",
    "http://host:65536/",
    "http://host:8x/",
    "https://h/a b/c\"d<e>f`g{h}i|j^k",
    "http://h/é/ü?q=é#é",
    "http://h/?a b'c\"d<e>f`g{h}",
    "http://h/#a b\"c<d>e`f{g}",
    "http://user@h/",
    "http://us er:p@ss:w@h/",
    "http://@h/",
    "http://h@/",
    "http://a@b@c/",
    "http://:pass@h/",
    "http://h:/",
    "http:/h/x",
    "http:h/x",
    "https:h/x",
    "http:\\\\h\\x",
    "ftp://h:21/f",
    "ws://h:80/",
    "wss://h:443/s",
    // hosts
    "http://EXAMPLE.com./",
    "http://ex%41mple.com/",
    "http://ex%25ample.com/",
    "http://a..b/",
    "http://127.1/",
    "http://0x7f.0.0.1/",
    "http://0177.0.0.1/",
    "http://2130706433/",
    "http://4294967296/",
    "http://1.2.3.256/",
    "http://256.1.1.1/",
    "http://1.2.3.4.5/",
    "http://1.2.3.4./",
    "http://0x/",
    "http://09/",
    "http://foo.0x1/",
    "http://foo.1a/",
    "http://[::1]/",
    "http://[::ffff:192.168.0.1]:8080/",
    "http://[2001:DB8:0:0:1:0:0:1]/",
    "http://[0:0:0:0:0:0:0:0]/",
    "http://[1:0:0:2:0:0:0:3]/",
    "http://[1::2::3]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[::1.2.3]/",
    "http://[::1.2.3.4]/",
    "http://[::01.2.3.4]/",
    "http://[1:2]/",
    "http://[::1/",
    "http://h^x/",
    "http://h|x/",
    "http://h<x/",
    "http://h x/",
    "http:///x",
    "http:",
    // scheme-relative
    "//other.example/path/seg.ts",
    "//other.example",
    "\\\\other.example\\p\\q",
    "///triple/slash",
    // path-absolute and relative
    "/abs/seg.ts",
    "seg-001.ts",
    "sub/index.m3u8",
    "./seg.ts",
    "../seg.ts",
    "../../../../../x.ts",
    "a/./b/../c/.",
    "a/..",
    "a/%2e%2E/b",
    "a/.%2e/b",
    "a/%2e/b",
    ".",
    "..",
    "...",
    "a/..../b",
    "a\\b\\..\\c",
    "a b.ts",
    "a%20b.ts",
    "100%.ts",
    "%zz",
    "seg.ts?x=1&y=2",
    "seg.ts?x=a b&y='z'",
    "seg.ts#t=10",
    "seg:1.ts",
    "./seg:1.ts",
    "keys/key.php?id=42&sig=Zm9v+YmFy/==",
    "日本/セグメント.ts",
    // query-only, fragment-only, empty
    "?",
    "?only=query",
    "#",
    "#only-fragment",
    "",
    "   ",
    "  seg.ts  ",
    "\tse\ng\r.ts",
    // schemes that are not special
    "data:text/plain,hello world",
    "skd://key-id-1234",
    "SKD://Key Id",
    "mailto:a@b",
    "urn:uuid:1234",
    "blob:http://h/uuid",
    "foo://Host:99/a/../b?q#f",
    "foo://h/ a",
    "foo:/a/./b",
    "foo:/.//x",
    "foo://",
    "foo://[::1]/",
    "foo://h^x/",
    "javascript:alert(1)",
    "foo:a b ?x",
    "foo:a b #x",
    "http://[1:0:0:2:0:0:3:4]/",
    "http://[0:0:1:0:0:0:0:0]/",
    "1abc:x",
    "a+b-c.d:e",
    // already as written, or nearly: the common absolute and relative forms and their edges
    "https://cdn.example.net/live/ch7/seg-100001.ts?t=0a1b2c3d",
    "https://cdn.example.net:443/seg.ts?t=1",
    "http://cdn.example.net:080/seg.ts",
    "http://cdn.example.net:8080/a/./b/../c.ts?t=1#f",
    "http://cdn.example.9/x",
    "http://192.168.0.10:8080/live/seg.ts?t=1",
    "http://1.2.3.04/x",
    "http://example.net./seg.ts?a=1&b=2",
    "https://h?x",
    "http://h#f",
    "seg-100001.ts?t=0a1b2c3d",
    "v1/seg/%2e/x.ts",
    "v1/seg/.%2E/x.ts",
    "http://h/seg.ts?a=1#f g",
    "a:b/c.ts",
    "dir/a:b.ts",
};

// Every byte as two hexadecimal digits: survives any quoting between us and node.
std::string to_hex(const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string from_hex(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out += char(std::stoi(s.substr(i, 2), nullptr, 16));
  return out;
}

// One line per case: "ok <hex of href>" or "fail".
std::vector<std::string> run_node(const std::vector<Case>& cases, const std::string& dir) {
  const std::string input = dir + "/cases.txt";
  {
    std::ofstream f(input, std::ios::binary);
    for (const auto& c : cases) f << to_hex(c.base) << ' ' << to_hex(c.ref) << '\n';
  }
  const std::string script =
      "const fs=require('fs');"
      "const lines=fs.readFileSync(process.argv[1],'utf8').split('\\n').filter(l=>l.length);"
      "const out=lines.map(l=>{const [b,r]=l.split(' ');"
      "const d=h=>Buffer.from(h,'hex').toString('utf8');"
      "try{return 'ok '+Buffer.from(new URL(d(r),d(b)).href,'utf8').toString('hex');}"
      "catch(e){return 'fail';}});"
      "process.stdout.write(out.join('\\n')+'\\n');";
  const std::string cmd = "node -e \"" + script + "\" " + input;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  std::vector<std::string> lines;
  if (!pipe) return lines;
  std::string all;
  std::array<char, 4096> buf;
  std::size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) all.append(buf.data(), got);
  std::size_t start = 0;
  for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(all.substr(start, nl - start));
  return lines;
}

TEST(ResolveUrl, AgreesWithNodeUrl) {
  std::vector<Case> cases;
  for (const auto& b : kBases)
    for (const auto& r : kRefs) cases.push_back({b, r});
  // The bases on their own (resolved against a neutral base) must also agree.
  for (const auto& b : kBases) cases.push_back({"http://neutral.example/", b});

  char tmpl[] = "/tmp/morv-url-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const auto answers = run_node(cases, dir);
  std::remove((dir + "/cases.txt").c_str());
  ::rmdir(dir.c_str());
  ASSERT_EQ(answers.size(), cases.size()) << "node did not answer every case";

  // One resolver per base, reused for every reference as a list's rewrite does.
  std::optional<net::UrlResolver> resolver;
  std::string resolver_base;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto ours = net::resolve_url(cases[i].base, cases[i].ref);
    std::string expected = answers[i] == "fail" ? "<failure>" : from_hex(answers[i].substr(3));
    // Node 20 resolves a relative reference holding a fragment against a base with an opaque
    // path ("about:blank/seg.ts#t=10"); the standard fails it, as every other relative one.
    if (cases[i].base == "about:blank" && cases[i].ref == "seg.ts#t=10") expected = "<failure>";
    const auto text = [](const std::optional<std::string>& s) { return s ? *s : "<failure>"; };
    if (text(ours) != expected) {
      ADD_FAILURE() << "base [" << cases[i].base << "] ref [" << cases[i].ref
                    << "]\n  node: " << expected << "\n  ours: " << text(ours);
    }
    if (!resolver || resolver_base != cases[i].base)
      resolver.emplace(resolver_base = cases[i].base);
    EXPECT_EQ(text(resolver->resolve(cases[i].ref)), expected)
        << "resolver of base [" << cases[i].base << "] ref [" << cases[i].ref << "]";
    // An address alone is what it is against an opaque base, but for the base's own fragment.
    if (cases[i].base == "about:blank" && !expected.starts_with("about:blank#"))
      EXPECT_EQ(text(net::parse_url(cases[i].ref)), expected) << "address [" << cases[i].ref << "]";
  }
}

TEST(ResolveUrl, BaseMustBeAbsolute) {
  EXPECT_FALSE(net::resolve_url("relative/path", "x.ts"));
  EXPECT_FALSE(net::resolve_url("", "x.ts"));
  EXPECT_FALSE(net::resolve_url("data:text/plain,x", "x.ts"));
  EXPECT_EQ(net::resolve_url("data:text/plain,x", "#f"), "data:text/plain,x#f");
}

}  // namespace
