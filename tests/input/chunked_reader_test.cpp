// Tokens and line numbers must not depend on where the chunks end.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "input/chunked_reader.h"

namespace {

using fedorov::ChunkedReader;

// Puts short texts into temporary stdio streams, reads them through ChunkedReader with chosen
// chunk sizes, and checks tokens, line numbers, offsets and the outcome that ends the reading. The
// reader gets a raw stream pointer while a file_handle keeps ownership, so the handle is declared
// first and outlives the reader. Most checks go through all_tokens, which drains a stream and
// reports why it stopped.
struct file_closer {
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

file_handle stream_of(const std::string &text) {
    file_handle stream(std::tmpfile());
    // Writing leaves the position at the end, so without the rewind below the reader would find no
    // data.
    std::fwrite(text.data(), 1, text.size(), stream.get());
    std::rewind(stream.get());
    return stream;
}

struct token_at {
    std::string text;
    long long line;
    bool operator==(const token_at &other) const { return text == other.text && line == other.line; }
};

// Each token is copied into a string because the view owns nothing and is set anew by the next
// call. The outcome that ended the loop is left in last, which callers may pass uninitialised.
std::vector<token_at> all_tokens(const std::string &text, std::size_t chunk_size, ChunkedReader::Outcome &last) {
    file_handle stream = stream_of(text);
    ChunkedReader reader(stream.get(), chunk_size);
    std::vector<token_at> tokens;
    std::string_view token;
    while ((last = reader.next(token)) == ChunkedReader::Outcome::token)
        tokens.push_back({std::string(token), reader.line()});
    return tokens;
}

TEST(ChunkedReader, SameTokensAndLinesForEveryChunkSize) {
    const std::string text =
        "  7 3\t0.5\n2 8\r\n\n4 1\v1 9\f-1.25e-300   123456789012345678901234567890\n"
        "\n   0x1.8p3 nan(abc)\n\t last";
    const std::vector<token_at> expected = {
        {"7", 1},
        {"3", 1},
        {"0.5", 1},
        {"2", 2},
        {"8", 2},
        {"4", 4},
        {"1", 4},
        {"1", 4},
        {"9", 4},
        {"-1.25e-300", 4},
        {"123456789012345678901234567890", 4},
        {"0x1.8p3", 6},
        {"nan(abc)", 6},
        {"last", 7},
    };
    // Runs from one byte at a time up to a chunk with room for more than the whole text.
    for (std::size_t chunk = 1; chunk <= text.size() + 1; ++chunk) {
        ChunkedReader::Outcome last;
        EXPECT_EQ(all_tokens(text, chunk, last), expected) << "chunk size " << chunk;
        EXPECT_EQ(last, ChunkedReader::Outcome::end_of_file) << "chunk size " << chunk;
    }
}

TEST(ChunkedReader, EmptyOrBlankStreamHasNoToken) {
    for (const char *text : {"", " ", "\n\n\t "}) {
        ChunkedReader::Outcome last;
        EXPECT_TRUE(all_tokens(text, 2, last).empty());
        EXPECT_EQ(last, ChunkedReader::Outcome::end_of_file);
    }
}

TEST(ChunkedReader, OffsetIsJustPastTheLastToken) {
    // Chunks of 3 bytes split 345 after its second digit. The tokens end at bytes 2, 7 and 9, and
    // the offset must give these ends, not how far the stream has been read ahead.
    file_handle stream = stream_of("12  345\n6");
    ChunkedReader reader(stream.get(), 3);
    std::string_view token;
    ASSERT_EQ(reader.next(token), ChunkedReader::Outcome::token);
    EXPECT_EQ(reader.offset(), 2);
    ASSERT_EQ(reader.next(token), ChunkedReader::Outcome::token);
    EXPECT_EQ(reader.offset(), 7);
    ASSERT_EQ(reader.next(token), ChunkedReader::Outcome::token);
    EXPECT_EQ(reader.offset(), 9);
}

TEST(ChunkedReader, TokenLongerThanTheLimitIsRefused) {
    // One character over the limit. The short token before it must still be delivered, and the
    // refusal must end the loop before the final 2.
    const std::string text = "1 " + std::string(ChunkedReader::max_token_length + 1, '5') + " 2";
    ChunkedReader::Outcome last;
    const std::vector<token_at> tokens = all_tokens(text, 4096, last);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(last, ChunkedReader::Outcome::token_too_long);
}

TEST(ChunkedReader, DirectoryIsAReadError) {
    file_handle stream(std::fopen(".", "r"));
    ASSERT_TRUE(stream);
    ChunkedReader reader(stream.get(), 16);
    std::string_view token;
    EXPECT_EQ(reader.next(token), ChunkedReader::Outcome::read_error);
    EXPECT_NE(reader.read_errno(), 0);
}

}  // namespace
