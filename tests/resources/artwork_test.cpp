// SPDX-License-Identifier: MIT
// Proves that each embedded picture is a whole PNG that decodes to its size, and that the pixels
// the editor relies on hold: the exact colour keys around the knob top and the pointer dot, the
// pointer's middle pixel on the pointer position, the lit LED's pure red centre and its corners
// on the panel lines under it, and the printed (unlit) LEDs on the chassis where the lit ones go.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "resources/artwork.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "RGB (" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A decoded picture; empty when the bytes are not a PNG.
class Picture {
  public:
    explicit Picture(veltrim::artwork::Blob blob) : rest_(blob) {
        surface_.reset(cairo_image_surface_create_from_png_stream(&Picture::read, this));
    }

    bool ok() const {
        return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS &&
               cairo_image_surface_get_format(surface_.get()) != CAIRO_FORMAT_INVALID;
    }
    int width() const { return cairo_image_surface_get_width(surface_.get()); }
    int height() const { return cairo_image_surface_get_height(surface_.get()); }
    bool opaque() const {
        return cairo_image_surface_get_format(surface_.get()) == CAIRO_FORMAT_RGB24;
    }
    std::size_t unread() const { return rest_.size; }

    Rgb at(int x, int y) const {
        cairo_surface_flush(surface_.get());
        const unsigned char* row = cairo_image_surface_get_data(surface_.get()) +
                                   y * cairo_image_surface_get_stride(surface_.get());
        std::uint32_t p;
        std::memcpy(&p, row + 4 * x, sizeof p);
        return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
    }

  private:
    static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
        auto* self = static_cast<Picture*>(closure);
        if (length > self->rest_.size) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, self->rest_.data, length);
        self->rest_.data += length;
        self->rest_.size -= length;
        return CAIRO_STATUS_SUCCESS;
    }

    struct Destroy {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    veltrim::artwork::Blob rest_;
    std::unique_ptr<cairo_surface_t, Destroy> surface_;
};

constexpr Rgb kPanelDark{62, 62, 101};
constexpr Rgb kPanelLight{79, 79, 114};
constexpr Rgb kKnobKey{0, 0, 0};
constexpr Rgb kPointerKey{69, 69, 69};

struct PictureCase {
    const char* name;
    veltrim::artwork::Blob (*blob)();
    int width, height;
    bool opaque;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class EmbeddedPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(EmbeddedPicture, DecodesToItsSizeAndUsesEveryByte) {
    const PictureCase& c = GetParam();
    const veltrim::artwork::Blob blob = c.blob();
    ASSERT_NE(blob.data, nullptr);
    Picture picture(blob);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
    EXPECT_EQ(picture.opaque(), c.opaque);
    // The decoder stops at the PNG's end chunk, so left-over bytes mean a damaged embedding.
    EXPECT_EQ(picture.unread(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Artwork, EmbeddedPicture,
    testing::Values(PictureCase{"chassis", veltrim::artwork::chassisPng, 610, 130, true},
                    PictureCase{"knob", veltrim::artwork::knobPng, 41, 41, true},
                    PictureCase{"pointer", veltrim::artwork::pointerPng, 10, 10, true},
                    PictureCase{"ledLit", veltrim::artwork::ledLitPng, 13, 13, true}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST(ArtworkKeys, KnobTopIsADiscOnTheBlackKey) {
    Picture knob(veltrim::artwork::knobPng());
    ASSERT_TRUE(knob.ok());
    for (auto [x, y] : {std::pair{0, 0}, {40, 0}, {0, 40}, {40, 40}}) {
        EXPECT_EQ(knob.at(x, y), kKnobKey) << x << "," << y;
    }
    EXPECT_EQ(knob.at(20, 20), (Rgb{66, 66, 66}));
    // Edge to edge: the middle of every side belongs to the disc.
    for (auto [x, y] : {std::pair{20, 0}, {0, 20}, {40, 20}, {20, 40}}) {
        EXPECT_NE(knob.at(x, y), kKnobKey) << x << "," << y;
    }
    // Nothing inside the disc is the key by accident.
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 41; ++x) {
            const int dx = x - 20, dy = y - 20;
            if (dx * dx + dy * dy <= 19 * 19) {
                EXPECT_NE(knob.at(x, y), kKnobKey) << x << "," << y;
            }
        }
    }
}

TEST(ArtworkKeys, PointerIsAFiveByFiveDotOnItsKey) {
    Picture pointer(veltrim::artwork::pointerPng());
    ASSERT_TRUE(pointer.ok());
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool dot = x >= 3 && x <= 7 && y >= 3 && y <= 7;
            const Rgb c = pointer.at(x, y);
            if (dot) {
                EXPECT_NE(c, kPointerKey) << x << "," << y;
                EXPECT_GE(c.r, 110) << x << "," << y;
                EXPECT_LE(c.r, 190) << x << "," << y;
            } else {
                EXPECT_EQ(c, kPointerKey) << x << "," << y;
            }
        }
    }
}

TEST(ArtworkLeds, LitLedIsPureRedInTheMiddleAndPanelAtItsCorners) {
    Picture led(veltrim::artwork::ledLitPng());
    Picture chassis(veltrim::artwork::chassisPng());
    ASSERT_TRUE(led.ok());
    ASSERT_TRUE(chassis.ok());
    EXPECT_EQ(led.at(6, 6), (Rgb{255, 0, 0}));
    // Both places the editor draws it; the corners must match the panel lines under each.
    for (auto [left, top] : {std::pair{192, 28}, {288, 28}}) {
        for (auto [x, y] : {std::pair{0, 0}, {12, 0}, {0, 12}, {12, 12}, {1, 0}, {0, 1}}) {
            EXPECT_EQ(led.at(x, y), chassis.at(left + x, top + y)) << left << ": " << x << "," << y;
            const Rgb line = (top + y) % 2 == 0 ? kPanelDark : kPanelLight;
            EXPECT_EQ(led.at(x, y), line) << x << "," << y;
        }
    }
}

TEST(ArtworkLeds, ChassisCarriesTheUnlitLedsUnderTheLitOnes) {
    Picture chassis(veltrim::artwork::chassisPng());
    ASSERT_TRUE(chassis.ok());
    EXPECT_EQ(chassis.at(0, 0), (Rgb{204, 204, 204}));
    for (auto [x, y] : {std::pair{198, 34}, {294, 34}}) {
        const Rgb c = chassis.at(x, y);
        EXPECT_GT(c.r, 2 * c.g) << x;  // dark red, not panel or lit red
        EXPECT_GT(c.r, 2 * c.b) << x;
        EXPECT_LT(c.r, 180) << x;
    }
}

}  // namespace
