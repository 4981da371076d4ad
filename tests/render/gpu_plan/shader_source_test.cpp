/*
 * Ties the HLSL text built into the program to the shader file on disk and to the table of entry
 * points, so that they cannot drift apart unnoticed.
 */
#include "render/shader_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace ls {
namespace {

TEST(ShaderSourceTest, EmbeddedTextIsTheShaderFileByteForByte) {
    // Binary mode keeps line endings as they are; text mode on Windows would turn CR LF into LF
    // and spoil the comparison.
    std::ifstream file(LS_SHADER_FILE, std::ios::binary);
    ASSERT_TRUE(file) << LS_SHADER_FILE;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shader_source(), text);
    // The view must stop before any terminator that embedding might add.
    EXPECT_EQ(shader_source().find('\0'), std::string_view::npos);
}

TEST(ShaderSourceTest, DeclaresEveryEntryPointAndResource) {
    const std::string text(shader_source());
    for (const ShaderEntry& entry : shader_entries) {
        // The word boundary keeps a short name from matching the tail of a longer one.
        const std::regex declared("\\b" + std::string(entry.name) + "\\s*\\(");
        EXPECT_TRUE(std::regex_search(text, declared)) << entry.name;
    }
    for (const char* resource : {"cbuffer C : register(b0)", "Texture2D t0 : register(t0)",
                                 "Texture2D t1 : register(t1)", "SamplerState sl : register(s0)",
                                 "SamplerState sp : register(s1)"}) {
        EXPECT_NE(text.find(resource), std::string::npos) << resource;
    }
}

TEST(ShaderSourceTest, VertexShaderFirstThenPixelShadersAtShaderModel4) {
    // The size is asserted first because index 5 is read below.
    ASSERT_EQ(std::size(shader_entries), 6u);
    EXPECT_EQ(shader_entries[0].name, "vs");
    EXPECT_EQ(shader_entries[0].target, "vs_4_0");
    for (std::size_t i = 1; i < std::size(shader_entries); ++i) EXPECT_EQ(shader_entries[i].target, "ps_4_0");
    EXPECT_EQ(shader_entries[5].name, "ps_scale");
}

} // namespace
} // namespace ls
