/*
 * Signs a PDF by appending an incremental update to a temporary copy and renaming that copy to the
 * output. sign_pdf opens the copy, picks a field name and calls sign_open_copy, which adds the
 * widget, its drawn look and a signature dictionary with reserved space, then has MuPDF write the
 * update. During that write MuPDF calls back into Signer, which hashes the signed bytes, asks for
 * a time stamp and returns the CMS. Results and error texts travel back through the Signer, since
 * C++ exceptions must not cross MuPDF's C code.
 */
#include "signing/sign_pdf.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "document/annots/looks/widget_looks.h"
#include "document/mupdf/mu_handles.h"
#include "document/fonts/font_index.h"
#include "document/fonts/font_resolve.h"
#include "document/fonts/font_subset.h"
#include "document/fonts/page_fonts.h"
#include "document/text/unicode_text.h"
#include "document/mupdf/mu_pdf.h"
#include "signing/cades.h"
#include "signing/mu_file_io.h"
#include "signing/time_stamp.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// The room is fixed before the signature exists, because the signed ranges lie around it. A CMS
// larger than its room makes signing fail.
constexpr size_t PLAIN_SIZE = 8192;    // room for the CMS without a token
constexpr size_t STAMPED_SIZE = 20480;  // and with one

// MuPDF's signer, called back while the incremental update is written.
struct Signer {
  // Has to stay the first member: MuPDF hands back a pointer to it, and the callbacks cast that to
  // the whole Signer.
  pdf_pkcs7_signer base{};
  const Identity* identity = nullptr;
  std::vector<std::string> tsa_urls;
  long tsa_timeout = 10;
  size_t size = PLAIN_SIZE;
  std::string error;
  std::string used_tsa;
  bool stamp_refused = false;  // a service answered, but not with a stamp we could take
};

// No counting is done, as the Signer is a local of sign_pdf that outlives the document using it.
pdf_pkcs7_signer* keep_signer(fz_context*, pdf_pkcs7_signer* s) { return s; }
void drop_signer(fz_context*, pdf_pkcs7_signer*) {}
size_t signer_size(fz_context*, pdf_pkcs7_signer* s) { return reinterpret_cast<Signer*>(s)->size; }

pdf_pkcs7_distinguished_name* signer_name(fz_context* ctx, pdf_pkcs7_signer* s) {
  auto* signer = reinterpret_cast<Signer*>(s);
  // MuPDF frees this name with its own allocator, so both the struct and the string come from it.
  auto* dn = static_cast<pdf_pkcs7_distinguished_name*>(fz_calloc(ctx, 1, sizeof(pdf_pkcs7_distinguished_name)));
  dn->cn = fz_strdup(ctx, common_name(signer->identity->cert.get()).c_str());
  return dn;
}

// The signed ranges as MuPDF hands them over: a range filter over our own file stream
// (mu_file_io), so a large file is hashed in large reads.
std::optional<std::string> stream_digest(fz_context* ctx, fz_stream* in) {
  MdCtxPtr sha(EVP_MD_CTX_new());
  EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
  // Kept per thread, so 64 KiB don't go on the stack at each call.
  static thread_local unsigned char chunk[1 << 16];
  int failed = 0;
  fz_try(ctx) {
    size_t n;
    while ((n = fz_read(ctx, in, chunk, sizeof chunk)) > 0) EVP_DigestUpdate(sha.get(), chunk, n);
  }
  fz_catch(ctx) failed = 1;
  if (failed) return std::nullopt;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  EVP_DigestFinal_ex(sha.get(), digest, nullptr);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// Returns the length of the CMS written to out, or 0 for failure, which MuPDF turns into an error
// of its own. The exception's text is kept in signer->error, where sign_pdf finds it and prefers
// it to MuPDF's message.
int create_digest(fz_context* ctx, pdf_pkcs7_signer* s, fz_stream* in, unsigned char* out, size_t room) {
  auto* signer = reinterpret_cast<Signer*>(s);
  std::optional<std::string> digest = stream_digest(ctx, in);
  if (!digest) return 0;
  try {
    TimeStamper stamper;
    if (!signer->tsa_urls.empty())
      stamper = [signer](const std::string& value) -> std::optional<std::string> {
        // The services are tried in order and the first stamp wins. When none gives one, the
        // signature is made without a token, and the two Signer fields tell sign_pdf which warning
        // to report.
        for (const std::string& url : signer->tsa_urls) {
          TimeStampAnswer answer = request_time_stamp(url, value, signer->tsa_timeout);
          if (answer.outcome == TimeStampAnswer::Outcome::stamped) {
            signer->used_tsa = url;
            return answer.token;
          }
          if (answer.outcome == TimeStampAnswer::Outcome::refused) signer->stamp_refused = true;
        }
        return std::nullopt;
      };
    std::string cms = cades_signature(*digest, signer->identity->cert.get(), signer->identity->key.get(), stamper);
    if (cms.size() > room) throw SigningError("The signature doesn't fit in the space kept for it.");
    std::memcpy(out, cms.data(), cms.size());
    return static_cast<int>(cms.size());
  } catch (const std::exception& e) {
    signer->error = e.what();
    return 0;
  }
}

// The field type may be inherited from a parent, so kids that name no type are found too. A name
// can turn up twice, which does no harm in a list that is only searched. The depth limit ends the
// walk in a form whose kids lead back to themselves.
void collect_names(fz_context* ctx, pdf_obj* fields, std::vector<std::string>& names, int depth) {
  if (depth > 32) return;
  for (int i = 0; i < pdf_array_len(ctx, fields); ++i) {
    pdf_obj* field = pdf_array_get(ctx, fields, i);
    pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    if (pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig))) {
      char* name = pdf_field_name(ctx, field);
      names.emplace_back(name ? name : "");
      fz_free(ctx, name);
    }
    if (kids) collect_names(ctx, kids, names, depth + 1);
  }
}

std::vector<std::string> names_in(pdf_document* doc) {
  std::vector<std::string> names;
  fz_context* ctx = mu_ctx();
  fz_try(ctx) {
    collect_names(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), names, 0);
  }
  fz_catch(ctx) names.clear();
  return names;
}

// Takes the first gap: with "Signature1" and "Signature3" in use the answer is "Signature2".
std::string free_field_name(const std::vector<std::string>& taken) {
  for (int n = 1;; ++n) {  // past 999 keep counting: there is always a free name
    std::string name = "Signature" + std::to_string(n);
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) return name;
  }
}

// The PDF form of a date in UTC, such as D:20310704120000+00'00'. box_date shows the same moment
// as 2031-07-04 12:00:00 +00:00.
std::string pdf_date(std::time_t now) {
  std::tm tm{};
  gmtime_r(&now, &tm);
  char out[32];
  std::strftime(out, sizeof out, "D:%Y%m%d%H%M%S+00'00'", &tm);
  return out;
}

std::string box_date(std::time_t now) {
  std::tm tm{};
  gmtime_r(&now, &tm);
  char out[40];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S +00:00", &tm);
  return out;
}

// Gives at least two lines, which draw_box relies on when it takes the first and the last.
std::vector<std::string> box_lines(const std::string& signer, std::time_t now, const SignOptions& o) {
  std::vector<std::string> lines = {"Digitally signed by " + signer, "Date: " + box_date(now)};
  if (!o.reason.empty()) lines.push_back("Reason: " + o.reason);
  if (!o.location.empty()) lines.push_back("Location: " + o.location);
  return lines;
}

// The first installed font with every letter, cut to them (a CJK font is megabytes).
FontPtr installed_font_for(const std::u32string& letters) {
  std::set<std::string> tried;
  for (const auto& entry : shared_font_index().entries()) {
    // Several index entries can name one file; each file is read once at most.
    if (!tried.insert(entry.second).second) continue;
    std::string bytes;
    try {
      bytes = read_file(entry.second);
    } catch (const std::exception&) {
      continue;
    }
    FontPtr whole = load_font_bytes(bytes);
    // One font has to have all the letters, since BoxFonts has room for a single extra one.
    if (!whole || !has_glyphs(whole.get(), letters)) continue;
    std::optional<std::string> cut = subset_program(bytes, letters);
    FontPtr small = cut ? load_font_bytes(*cut) : nullptr;
    // When the cut fails or can't be loaded again, the whole font is used.
    return small ? std::move(small) : std::move(whole);
  }
  return nullptr;
}

// Helvetica (MuPDF embeds it when the text needs more than WinAnsi), and for the letters it
// lacks an installed font that has them, so a name in any script shows as written and other
// readers draw it too.
struct BoxFonts {
  FontPtr main = font_object("helv", std::nullopt);
  FontPtr extra;
};

// Each missing letter is collected once, and installed fonts are searched only when there is one.
BoxFonts box_fonts(const std::vector<std::string>& lines) {
  BoxFonts fonts;
  std::u32string missing;
  for (const std::string& line : lines)
    for (char32_t c : utf8_to_u32(line))
      if (!has_glyphs(fonts.main.get(), std::u32string(1, c)) && missing.find(c) == std::u32string::npos) missing += c;
  if (!missing.empty()) fonts.extra = installed_font_for(missing);
  return fonts;
}

// The font and glyph that draw a letter; MuPDF's own fallback when neither font has it.
std::pair<fz_font*, int> glyph_for(fz_context* ctx, const BoxFonts& fonts, int c) {
  // Glyph 0 means that the font lacks the letter. A space is accepted even so, as there is nothing
  // to draw.
  int gid = fz_encode_character(ctx, fonts.main.get(), c);
  if (gid > 0 || c == ' ') return {fonts.main.get(), gid};
  if (fonts.extra && (gid = fz_encode_character(ctx, fonts.extra.get(), c)) > 0) return {fonts.extra.get(), gid};
  fz_font* used = nullptr;
  gid = fz_encode_character_with_fallback(ctx, fonts.main.get(), c, 0, FZ_LANG_UNSET, &used);
  return {used, gid};
}

// Width of a line at size 1.
float line_em(fz_context* ctx, const BoxFonts& fonts, const std::string& utf8) {
  float em = 0;
  for (char32_t c : utf8_to_u32(utf8)) {
    auto [font, gid] = glyph_for(ctx, fonts, int(c));
    em += fz_advance_glyph(ctx, font, gid, 0);
  }
  return em;
}

// How far a line's ink reaches above and below its baseline, at size 1: accents on
// capitals and stacked marks rise past the font size.
struct LineInk {
  // Starting values for ordinary letters; the ink can only raise them, so a line of low letters
  // still gets a normal height.
  float above = 0.75f, below = 0.2f;
};
LineInk line_ink(fz_context* ctx, const BoxFonts& fonts, const std::string& utf8) {
  LineInk ink;
  for (char32_t c : utf8_to_u32(utf8)) {
    if (is_space(c)) continue;
    auto [font, gid] = glyph_for(ctx, fonts, int(c));
    fz_rect glyph = fz_bound_glyph(ctx, font, gid, fz_identity);
    if (fz_is_empty_rect(glyph) || fz_is_infinite_rect(glyph)) continue;
    ink.above = std::max(ink.above, glyph.y1);
    // Glyph bounds have y up from the baseline, so the part below it is a negative y0.
    ink.below = std::max(ink.below, -glyph.y0);
  }
  return ink;
}

void show_line(fz_context* ctx, fz_text* text, const BoxFonts& fonts, const std::string& utf8, float size, float y) {
  // The negative height turns the glyphs over, because the list is drawn with y down while fonts
  // have y up. Text starts 3 points from the left edge.
  fz_matrix trm = fz_make_matrix(size, 0, 0, -size, 3, y);
  for (char32_t c : utf8_to_u32(utf8)) {
    auto [font, gid] = glyph_for(ctx, fonts, int(c));
    fz_show_glyph(ctx, text, font, trm, gid, int(c), 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
    trm.e += fz_advance_glyph(ctx, font, gid, 0) * size;
  }
}

// The box's look in page-like space (y down): the appearance writer turns it into the form's space.
fz_display_list* draw_box(fz_context* ctx, float w, float h, const std::vector<std::string>& lines, const BoxFonts& fonts,
                          const std::optional<std::string>& png) {
  fz_display_list* list = fz_new_display_list(ctx, fz_make_rect(0, 0, w, h));
  fz_device* dev = nullptr;
  fz_path* path = nullptr;
  fz_text* text = nullptr;
  // fz_throw jumps back with longjmp, and fz_var keeps the values set since then readable in the
  // cleanup.
  fz_var(dev);
  fz_var(path);
  fz_var(text);
  fz_try(ctx) {
    dev = fz_new_list_device(ctx, list);
    if (png) {
      fz_image* image = nullptr;
      fz_var(image);
      // Has its own try, so a bad picture ends here and the border and text are still drawn.
      fz_try(ctx) {
        fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(png->data()), png->size());
        image = fz_new_image_from_buffer(ctx, buf);
        fz_drop_buffer(ctx, buf);
        // The largest size that fits, centred: a 400 x 200 picture in a 200 x 60 box gets scale
        // 0.3, so 120 x 60 with 40 points free on each side. Drawn first and at 35 percent, it
        // stays behind the text.
        float scale = std::min(w / image->w, h / image->h);
        float iw = image->w * scale, ih = image->h * scale;
        fz_fill_image(ctx, dev, image, fz_concat(fz_make_matrix(iw, 0, 0, ih, (w - iw) / 2, (h - ih) / 2), fz_identity), 0.35f,
                      fz_default_color_params);
      }
      fz_always(ctx) fz_drop_image(ctx, image);
      fz_catch(ctx) {}  // a picture that can't be read is left out
    }
    float black[3] = {0, 0, 0};
    path = fz_new_path(ctx);
    fz_rectto(ctx, path, 0.5f, 0.5f, w - 0.5f, h - 0.5f);
    fz_stroke_state stroke = fz_default_stroke_state;
    stroke.linewidth = 1;
    fz_stroke_path(ctx, dev, path, &stroke, fz_identity, fz_device_rgb(ctx), black, 1, fz_default_color_params);
    constexpr float clear = 3;  // from the box's edge to the ink: the border and 2 points
    float longest = 1;
    for (const std::string& line : lines) longest = std::max(longest, line_em(ctx, fonts, line));
    LineInk first = line_ink(ctx, fonts, lines.front()), last = line_ink(ctx, fonts, lines.back());
    // The first line's rise, 1.25 per further line, and the last line's drop, all at size 1. Four
    // plain lines give 0.75 + 3.75 + 0.2 = 4.7.
    float tall = first.above + 1.25f * float(lines.size() - 1) + last.below;
    // The tighter of height and width decides. A 200 x 60 box with 4.7 of height and a longest
    // line of 18 gets min(54 / 4.7, 194 / 18), about 10.8; the next line keeps the size between 1
    // and 14.
    float size = std::min((h - 2 * clear) / tall, (w - 6) / longest);
    size = std::max(1.0f, std::min(size, 14.0f));
    text = fz_new_text(ctx);
    // The first baseline sits just low enough for the tallest ink to stay clear of the border.
    float y = clear + first.above * size;
    for (const std::string& line : lines) {
      show_line(ctx, text, fonts, line, size, y);
      y += size * 1.25f;
    }
    fz_fill_text(ctx, dev, text, fz_identity, fz_device_rgb(ctx), black, 1, fz_default_color_params);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_text(ctx, text);
    fz_drop_path(ctx, path);
    fz_drop_device(ctx, dev);
  }
  fz_catch(ctx) {
    fz_drop_display_list(ctx, list);
    fz_rethrow(ctx);
  }
  return list;
}

// The page's /Rotate as 0, 90, 180 or 270.
int page_turn(fz_context* ctx, pdf_page* page) {
  int turn = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate)));
  // The second remainder handles negative angles: -90 becomes 270, and 450 becomes 90. An angle
  // that is no quarter turn counts as 0.
  turn = ((turn % 360) + 360) % 360;
  return turn % 90 ? 0 : turn;
}

// The box's look as drawn for the page as shown (y down, shown_w x shown_h), turned back
// against the page's rotation by the form's matrix, as stamps are, so it reads upright.
void set_upright_look(fz_context* ctx, pdf_annot* widget, fz_display_list* list, float shown_w, float shown_h, int turn) {
  pdf_document* doc = pdf_annot_page(ctx, widget)->doc;
  pdf_obj* resources = nullptr;
  fz_buffer* contents = nullptr;
  fz_device* dev = nullptr;
  fz_var(resources);
  fz_var(contents);
  fz_var(dev);
  fz_try(ctx) {
    resources = pdf_new_dict(ctx, doc, 2);
    contents = fz_new_buffer(ctx, 1024);
    // Flips the list's y-down space into PDF's y-up: y becomes shown_h - y.
    dev = pdf_new_pdf_device(ctx, doc, fz_make_matrix(1, 0, 0, -1, 0, shown_h), resources, contents);
    fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
    fz_close_device(ctx, dev);
    pdf_set_annot_appearance(ctx, widget, "N", nullptr, fz_rotate(float(turn)), fz_make_rect(0, 0, shown_w, shown_h),
                             resources, contents);
    // MK/R states the same turn in the widget itself, so software that builds the look anew can
    // keep it upright.
    if (turn) {
      pdf_obj* field = pdf_annot_obj(ctx, widget);
      pdf_obj* mk = pdf_dict_get(ctx, field, PDF_NAME(MK));
      if (!pdf_is_dict(ctx, mk)) mk = pdf_dict_put_dict(ctx, field, PDF_NAME(MK), 1);
      pdf_dict_put_int(ctx, mk, PDF_NAME(R), turn);
    }
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_buffer(ctx, contents);
    pdf_drop_obj(ctx, resources);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

// Worked out from one clock reading, so the date in the signature and the one in the box agree. An
// empty field name is filled in once the document is open.
struct Plan {
  std::string field;
  std::string date;
  std::vector<std::string> lines;
  int mdp = 0;  // DocMDP permission, 0 for an ordinary signature
};

// Returns a reference the caller has to drop; the field and, for a locking signature, the
// catalog's Perms hold their own.
pdf_obj* signature_dict(fz_context* ctx, pdf_document* doc, const Plan& plan, const SignOptions& o, size_t size) {
  pdf_obj* v = pdf_add_new_dict(ctx, doc, 10);
  // ByteRange and Contents first: the writer keeps their places to fill them in.
  pdf_dict_put_drop(ctx, v, PDF_NAME(ByteRange), pdf_new_array(ctx, doc, 4));
  char* zeros = static_cast<char*>(fz_calloc(ctx, size, 1));
  pdf_dict_put_drop(ctx, v, PDF_NAME(Contents), pdf_new_string(ctx, zeros, size));
  fz_free(ctx, zeros);
  pdf_dict_put(ctx, v, PDF_NAME(Filter), PDF_NAME(Adobe_PPKLite));
  pdf_dict_put_drop(ctx, v, PDF_NAME(SubFilter), pdf_new_name(ctx, "ETSI.CAdES.detached"));
  pdf_dict_put(ctx, v, PDF_NAME(Type), PDF_NAME(Sig));
  pdf_dict_put_text_string(ctx, v, PDF_NAME(M), plan.date.c_str());
  if (!o.reason.empty()) pdf_dict_put_text_string(ctx, v, PDF_NAME(Reason), o.reason.c_str());
  if (!o.location.empty()) pdf_dict_put_text_string(ctx, v, PDF_NAME(Location), o.location.c_str());
  if (!o.contact.empty()) pdf_dict_put_text_string(ctx, v, PDF_NAME(ContactInfo), o.contact.c_str());
  // A certifying signature carries a DocMDP transform saying what may change afterwards: 1 allows
  // nothing, 2 allows filling in forms and signing.
  if (plan.mdp) {
    pdf_obj* refs = pdf_dict_put_array(ctx, v, PDF_NAME(Reference), 1);
    pdf_obj* ref = pdf_array_push_dict(ctx, refs, 4);
    pdf_dict_put(ctx, ref, PDF_NAME(Type), PDF_NAME(SigRef));
    pdf_dict_put(ctx, ref, PDF_NAME(TransformMethod), PDF_NAME(DocMDP));
    pdf_obj* params = pdf_dict_put_dict(ctx, ref, PDF_NAME(TransformParams), 3);
    pdf_dict_put(ctx, params, PDF_NAME(Type), PDF_NAME(TransformParams));
    pdf_dict_put_int(ctx, params, PDF_NAME(P), plan.mdp);
    pdf_dict_put_name(ctx, params, PDF_NAME(V), "1.2");
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* perms = pdf_dict_put_dict(ctx, root, PDF_NAME(Perms), 1);
    pdf_dict_put(ctx, perms, PDF_NAME(DocMDP), v);
  }
  return v;
}

// A form asking viewers to draw its boxes themselves gets them drawn first: Poppler, asked to,
// draws no signature look. A form signed before is left as it is, its signatures stay whole.
void settle_form_looks(pdf_document* doc) {
  // An absent NeedAppearances reads as false, so most of the work is skipped for ordinary forms.
  bool asks = mu_call([&](fz_context* ctx) noexcept {
    return pdf_to_bool(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/NeedAppearances")) &&
           pdf_count_signatures(ctx, doc) == 0;
  });
  if (!asks) return;
  try {
    settle_widget_looks(doc);
  } catch (const MuError& e) {
    log().warning(std::string("form looks left to viewers: ") + e.what());
  }
}

// Adds the field, its look and its signature to the open copy and writes the update.
void sign_open_copy(fz_context* ctx, pdf_document* doc, int fd, const Plan& plan, const SignOptions& o, Signer& signer) {
  // Made before the fz_try, because an fz_throw jumps over C++ destructors and would leak fonts
  // created inside.
  BoxFonts fonts = o.box ? box_fonts(plan.lines) : BoxFonts{};
  pdf_page* page = nullptr;
  fz_display_list* list = nullptr;
  pdf_obj* v = nullptr;
  pdf_annot* widget = nullptr;
  fz_output* out = nullptr;
  fz_var(out);
  fz_var(widget);
  fz_var(page);
  fz_var(list);
  fz_var(v);
  fz_try(ctx) {
    // Without a box the signature is invisible: the field goes on the first page with an empty
    // rectangle and no look.
    int page_no = o.box ? o.page : 0;
    if (page_no < 0 || page_no >= pdf_count_pages(ctx, doc)) fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
    page = pdf_load_page(ctx, doc, page_no);
    widget = pdf_create_signature_widget(ctx, page, const_cast<char*>(plan.field.c_str()));
    pdf_obj* field = pdf_annot_obj(ctx, widget);
    fz_rect box = o.box ? fz_make_rect((*o.box)[0], (*o.box)[1], (*o.box)[2], (*o.box)[3]) : fz_make_rect(0, 0, 0, 0);
    pdf_dict_put_rect(ctx, field, PDF_NAME(Rect), box);
    pdf_dict_put_int(ctx, field, PDF_NAME(F), PDF_ANNOT_IS_PRINT | PDF_ANNOT_IS_LOCKED);
    if (o.box) {
      int turn = page_turn(ctx, page);
      bool sideways = turn == 90 || turn == 270;
      float w = box.x1 - box.x0, h = box.y1 - box.y0;
      // On a page turned by 90 or 270 the reader sees the box with its sides swapped: 60 x 200 in
      // the file is drawn as 200 x 60, and the form's matrix turns it back into place.
      float shown_w = sideways ? h : w, shown_h = sideways ? w : h;
      list = draw_box(ctx, shown_w, shown_h, plan.lines, fonts, o.image);
      set_upright_look(ctx, widget, list, shown_w, shown_h, turn);
    }
    v = signature_dict(ctx, doc, plan, o, signer.size);
    pdf_dict_put(ctx, field, PDF_NAME(V), v);
    pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
    // 3 is the sum of two flags: signatures exist (1), and the file may only be appended to (2).
    pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), 3);
    // Registers the field with its signer; the callbacks run during pdf_write_document, once the
    // bytes around the reserved space are in the file.
    pdf_xref_store_unsaved_signature(ctx, doc, field, &signer.base);
    pdf_write_options opts = pdf_default_write_options;
    // Appending leaves the existing bytes as they are, which earlier signatures depend on.
    opts.do_incremental = 1;
    // The handwriting picture and the box's fonts are deflated, as in a saved file.
    opts.do_compress = 1;
    opts.do_compress_images = 1;
    opts.do_compress_fonts = 1;
    out = new_fd_output(ctx, fd);
    pdf_write_document(ctx, doc, out, &opts);
    // Closing writes out what is still buffered and reports errors, which dropping alone would
    // not.
    fz_close_output(ctx, out);
  }
  fz_always(ctx) {
    fz_drop_output(ctx, out);
    pdf_drop_obj(ctx, v);
    pdf_drop_annot(ctx, widget);
    fz_drop_display_list(ctx, list);
    fz_drop_page(ctx, page ? &page->super : nullptr);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

// The input as a file MuPDF can open and append to; a file is copied by the kernel, never
// through memory, so a large PDF costs no more than its pages read while signing.
void place_input(const PdfInput& pdf, const fs::path& copy) {
  if (const std::string* bytes = std::get_if<std::string>(&pdf)) return write_file(copy, *bytes);
  fs::copy_file(std::get<fs::path>(pdf), copy, fs::copy_options::overwrite_existing);
  // The copy takes over the source's mode, so a read-only PDF would otherwise give a copy that
  // can't be opened for writing.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

// The copy being signed, open for reading and writing in place.
struct FileHandle {
  // Owned here; the MuPDF stream and output work on duplicates. Copying is ruled out, as two
  // handles would close the same descriptor.
  int fd;
  explicit FileHandle(const fs::path& file) : fd(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
  }
  ~FileHandle() { ::close(fd); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // The signed copy reaches the disk before it takes the output's name.
  void flush() const {
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
  }
};

struct RemoveUnlessKept {
  fs::path file;
  bool keep = false;
  // A destructor must not throw, so a failed removal is ignored.
  ~RemoveUnlessKept() {
    std::error_code ec;
    if (!keep) fs::remove(file, ec);
  }
};

}  // namespace

std::vector<std::string> default_tsa_urls() {
  return {"https://freetsa.org/tsr", "http://timestamp.digicert.com", "http://timestamp.sectigo.com"};
}

// The opened identity is a temporary that lasts until the inner sign_pdf has returned, so the
// pointer kept in Signer stays good throughout.
Record sign_pdf(const PdfInput& pdf, const fs::path& output, const SignOptions& o) {
  if (!fs::exists(o.pfx_path))
    throw SigningError("Certificate not found: " + o.pfx_path.string() + "\nUse 'Create my certificate' first.");
  return sign_pdf(pdf, output, o, open_identity(o.pfx_path, o.password));
}

Record sign_pdf(const PdfInput& pdf, const fs::path& output, const SignOptions& o, const Identity& identity) {
  if (!identity.key) throw SigningError("Could not load the certificate - wrong password?");

  std::time_t now = std::time(nullptr);
  std::string signer_cn = common_name(identity.cert.get());
  // certify maps "no" to 0, "lock" to 1 and any other value to 2.
  Plan plan{o.field_name, pdf_date(now), box_lines(signer_cn, now, o), o.certify == "no" ? 0 : o.certify == "lock" ? 1 : 2};

  Signer signer;
  signer.base = {keep_signer, drop_signer, signer_name, signer_size, create_digest};
  signer.identity = &identity;
  // With stamping off the list stays empty, and create_digest then makes no stamper.
  if (o.timestamp) signer.tsa_urls = o.tsa_urls;
  signer.tsa_timeout = o.tsa_timeout;
  signer.size = o.timestamp ? STAMPED_SIZE : PLAIN_SIZE;

  // MuPDF reads the written update back to sign it, so the update goes to a real file.
  RemoveUnlessKept temp{output.string() + ".tmp"};
  // The guard above already exists here, so a half-written copy is removed as well. It also
  // outlives the file handle, which is closed first.
  place_input(pdf, temp.file);
  FileHandle copy(temp.file);
  try {
    DocPtr doc;
    try {
      doc.reset(mu_call([&](fz_context* ctx) noexcept {
        fz_stream* stm = open_fd_stream(ctx, copy.fd);
        pdf_document* opened = nullptr;
        fz_try(ctx) opened = pdf_open_document_with_stream(ctx, stm);
        // The opened document keeps its own reference to the stream, so this one is dropped in
        // either case.
        fz_always(ctx) fz_drop_stream(ctx, stm);
        fz_catch(ctx) fz_rethrow(ctx);
        return opened;
      }));
    } catch (const MuError&) {
    }
    if (!doc) throw SigningError("This file couldn't be read as a PDF.");
    if (pdf_needs_password(mu_ctx(), doc.get()) &&
        !pdf_authenticate_password(mu_ctx(), doc.get(), o.document_password.c_str()))
      throw SigningError("This PDF is protected by a password - open it with its password first.");
    // A certifying signature has to be the document's first, so locking is refused when there is
    // one already.
    if (plan.mdp && pdf_count_signatures(mu_ctx(), doc.get()) > 0)
      throw SigningError("A document that is already signed can't be locked - sign it without locking.");
    if (plan.field.empty()) plan.field = free_field_name(names_in(doc.get()));
    // Comes before signing so that the new looks are part of the bytes the signature covers.
    settle_form_looks(doc.get());
    mu_try([&](fz_context* ctx) noexcept { sign_open_copy(ctx, doc.get(), copy.fd, plan, o, signer); });
  } catch (const MuError& e) {
    // MuPDF knows only that the callback failed; the text saved by create_digest says why.
    if (!signer.error.empty()) throw SigningError(signer.error);
    log().warning(std::string("signing failed: ") + e.what());
    throw SigningError("The document could not be signed.");
  }
  copy.flush();
  // Both names are in one folder, so the rename replaces the output in a single step, and readers
  // see either the old file or the whole signed one.
  fs::rename(temp.file, output);
  // The temporary name is gone by now, so the guard has nothing left to remove.
  temp.keep = true;

  Record report = {{"field", plan.field},
                   {"timestamped", !signer.used_tsa.empty()},
                   {"tsa", signer.used_tsa.empty() ? Record() : Record(signer.used_tsa)},
                   {"signer", subject_text(identity.cert.get())}};
  // Stamping was wanted but no service gave a stamp. A single refused answer is enough for the
  // refusal warning, even if the other services didn't answer at all.
  if (o.timestamp && signer.used_tsa.empty())
    report["warning"] = signer.stamp_refused ? STAMP_REFUSED_WARNING
                                             : "No timestamp server could be reached - signed with the local clock instead.";
  report["output"] = output.string();
  return report;
}

}  // namespace oz
