// Draws the bundled sample page image, examples/sample.png: a Korean page
// of two columns under a title, with a running head, a page number and a
// foot line, set with Pango in Noto Serif CJK KR (Debian's fonts-noto-cjk)
// at 300 dpi, for `pagestruct ocr` to read back.
//
//   sample_image OUT.png
#include <allheaders.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 1748, kHeight = 2480;  // A5 at 300 dpi
constexpr int kMargin = 150, kGutter = 90;

const char* kTitle = "문서 구조 분석의 첫걸음";
const char* kHead = "구조 분석 예제 문서";
const char* kFoot = "이 쪽은 예제 생성기가 그린 것입니다";
const char* kBody[] = {
    "문자 인식기가 돌려준 글자와 상자만으로는 문서의 짜임을 알 수 없습니다. 어느 줄이 제목이고 어느 줄이 "
    "본문인지, 단은 몇 개이며 문단은 어디서 끝나는지를 찾아야 읽는 순서를 바로 세울 수 있습니다.",
    "이 예제 쪽은 두 단으로 짜여 있습니다. 위에는 머리말과 쪽 번호가 있고, 아래에는 꼬리말이 있습니다. "
    "제목은 본문보다 큰 글자로 쪽 너비에 걸쳐 놓였습니다.",
    "분석기는 먼저 기울어진 쪽을 바로잡고 줄을 덩어리로 묶습니다. 그다음 머리말과 꼬리말을 떼어 내고 "
    "제목과 단을 찾은 뒤 문단을 나눕니다.",
    "마지막으로 글자를 낱말로 묶고 읽는 순서를 정합니다. 결과는 쪽 하나마다 출력 레코드의 배열로 "
    "돌아오며 문서 모형은 같은 결과를 나무 모양으로 보여 줍니다.",
    "이 그림은 저장소 안의 생성기가 만듭니다. 글꼴은 데비안의 노토 세리프 글꼴이고 해상도는 "
    "인치당 삼백 점입니다.",
};

PangoLayout* Layout(cairo_t* cr, const char* font, int px, int width, const char* text, bool justify) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_justify(layout, justify);
  pango_layout_set_spacing(layout, px * 7 / 10 * PANGO_SCALE);
  pango_layout_set_text(layout, text, -1);
  return layout;
}

// Draws the layout at (x, y) and returns its height in pixels.
int Draw(cairo_t* cr, PangoLayout* layout, int x, int y) {
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sample_image OUT.png\n");
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);

  const char* serif = "Noto Serif CJK KR";
  const int text = kWidth - 2 * kMargin;
  Draw(cr, Layout(cr, serif, 28, text, kHead, false), kMargin, 110);
  Draw(cr, Layout(cr, serif, 28, 200, "12", false), kWidth - kMargin - 40, 110);
  Draw(cr, Layout(cr, serif, 64, text, kTitle, false), kMargin, 260);
  const int column = (text - kGutter) / 2;
  int x = kMargin, y = 460;
  int n = 0;
  for (const char* para : kBody) {
    const std::string indented = std::string("\u3000") + para;  // first-line indent of one em
    PangoLayout* l = Layout(cr, serif, 38, column, indented.c_str(), true);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    // The second column starts with the fourth paragraph.
    if (++n == 4) {
      x = kMargin + column + kGutter;
      y = 460;
    }
    y += Draw(cr, l, x, y) + 38 * 7 / 10;
  }
  Draw(cr, Layout(cr, serif, 28, text, kFoot, false), kMargin, kHeight - 170);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  // Written through Leptonica as 8-bit grey with its resolution, which
  // cairo's PNG writer leaves out.
  Pix* pix = pixCreate(kWidth, kHeight, 8);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int yy = 0; yy < kHeight; ++yy) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(yy) * stride);
    for (int xx = 0; xx < kWidth; ++xx) {
      const uint32_t p = row[xx];
      const unsigned grey = (((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000;
      pixSetPixel(pix, xx, yy, grey);
    }
  }
  cairo_surface_destroy(surface);
  pixSetResolution(pix, 300, 300);
  const int rc = pixWrite(argv[1], pix, IFF_PNG);
  pixDestroy(&pix);
  if (rc != 0) {
    std::fprintf(stderr, "sample_image: %s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
