#include <gtest/gtest.h>

#include "TethraKit/Files/QuickLookKind.h"
#include "platform/UniformTypes.h"

using namespace tethra;

TEST(QuickLookKind, DeclaredTypeThenExtension) {
  using K = QuickLookKind;
  struct Case {
    std::optional<std::string> type;
    const char* name;
    std::optional<K> kind;
  } cases[] = {
      {"public.png", "notes.txt", K::image},      // the declared type wins
      {std::nullopt, "Movie.MOV", K::video},
      {std::nullopt, "clip.m4v", K::video},
      {std::nullopt, "song.mp3", K::audio},
      {std::nullopt, "Paper.pdf", K::pdf},
      {std::nullopt, "data.json", K::text},
      {std::nullopt, "feed.xml", K::text},
      {std::nullopt, "main.cpp", K::text},
      {std::nullopt, "README", std::nullopt},
      {std::nullopt, ".profile", std::nullopt},
      {std::nullopt, "archive.zip", std::nullopt},
      {std::nullopt, "Safari.app", std::nullopt},  // a package is no data
      {"com.example.unknown", "Paper.pdf", K::pdf},  // an unknown identifier falls back to the name
      {"public.zip-archive", "photo.png", std::nullopt},
      {"com.apple.quicktime-movie", "x", K::video},
      {"public.video", "x", K::video},
      {"public.plain-text", "x.png", K::text},
      {"public.folder", "Pictures.png", std::nullopt},
      {"image/jpeg", "x.bin", std::nullopt},      // a MIME type is no type identifier: the name decides
      {"image/jpeg", "photo.png", K::image},
      {"application/x-unheard-of", "Paper.pdf", K::pdf},
      {"", "song.MP3", K::audio},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuickLookKinds::of(c.type, c.name), c.kind) << c.type.value_or("-") << " " << c.name;
}

TEST(QuickLookKind, RawValuesSymbolsAndItems) {
  EXPECT_FALSE(QuickLookKinds::fromRaw("Image"));
  EXPECT_EQ(QuickLookKinds::fromRaw("pdf"), QuickLookKind::pdf);
  for (auto k : QuickLookKinds::all) EXPECT_EQ(QuickLookKinds::fromRaw(QuickLookKinds::rawValue(k)), k);
  EXPECT_EQ(QuickLookKinds::symbol(QuickLookKind::audio), "waveform");
  EXPECT_EQ(QuickLookKinds::symbol(QuickLookKind::pdf), "doc.richtext");
  EXPECT_EQ(QuickLookKinds::textLimitBytes, 1'000'000);
  QuickLookItem a{"a.txt", "/Users/me/a.txt", QuickLookKind::text};
  QuickLookItem b{"renamed.txt", "/Users/me/a.txt", QuickLookKind::text};
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
}

TEST(UniformTypes, TableIsConsistent) {
  namespace ut = platform::UniformTypes;
  for (const auto& t : ut::all()) {
    EXPECT_EQ(ut::withIdentifier(t.identifier), &t) << t.identifier << " is listed twice";
    for (auto parent : t.parents) EXPECT_TRUE(ut::withIdentifier(parent)) << t.identifier << " -> " << parent;
  }
  EXPECT_TRUE(ut::conforms("public.png", "public.data"));
  EXPECT_TRUE(ut::conforms("PUBLIC.PNG", "public.image"));
  EXPECT_FALSE(ut::conforms("public.png", "public.text"));
  EXPECT_TRUE(ut::conforms("com.example.unknown", "com.example.unknown"));
  EXPECT_EQ(ut::withExtension("app", "public.data"), nullptr);
  EXPECT_EQ(ut::withExtension("app", "public.item")->identifier, "com.apple.application-bundle");
  EXPECT_EQ(ut::pathExtension("/a/b.c/file.tar.gz"), "gz");
  EXPECT_EQ(ut::pathExtension("/a/b.c/file"), "");
  EXPECT_EQ(ut::pathExtension("photo."), "");
}
