/*
 * These helpers give the signing tests their input files and a second opinion from outside
 * programs. Almost all of them build a shell command with quoted paths and pass it to one popen
 * wrapper, then hand back a path, the printed text or bytes read from a file the tool wrote; the
 * last one edits a PDF in process through MuPDF. A test identity has to be in place before a
 * certificate database is made from its .cer, since the database imports the certificate as it is
 * at that moment.
 */
#include "tests/signing/sign_fixtures.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <openssl/x509.h>
#include <sys/wait.h>

#include "base/files.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/temp_dir.h"

namespace oz::test {

namespace fs = std::filesystem;

Ran run(const std::string& command) {
  // popen returns stdout alone; folding stderr in keeps a tool's diagnostics in the text that
  // failing tests print.
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // pclose gives a wait status, not an exit code. A tool that exits with 3 gives 3 here; one
  // killed by a signal gives -1, as does a pipe that never opened.
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Keeps spaces and dollar signs from the shell. The path itself must hold no single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path ghostscript_pdf(const fs::path& folder, int pages) {
  fs::path ps = folder / "pages.ps", pdf = folder / ("gs_" + std::to_string(pages) + ".pdf");
  std::ofstream out(ps);
  out << "%!PS\n/Helvetica findfont 18 scalefont setfont\n";
  for (int i = 1; i <= pages; ++i) out << "72 720 moveto (Lease agreement page " << i << ") show showpage\n";
  // Ghostscript reads the script from another process, so the buffered text must be on disk before
  // it starts.
  out.close();
  run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o " + quoted(pdf) + " " + quoted(ps));
  return pdf;
}

// The end is exclusive here and in dark_in_column, and the caller keeps the range inside the
// picture, as dark() indexes unchecked.
int GreyPicture::dark_in_row(int y, int x0, int x1) const {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += dark(x, y);
  return n;
}

int GreyPicture::dark_in_column(int x, int y0, int y1) const {
  int n = 0;
  for (int y = y0; y < y1; ++y) n += dark(x, y);
  return n;
}

GreyPicture pdftoppm_grey(const fs::path& pdf, int dpi, int x, int y, int w, int h) {
  // Named without an extension: with -singlefile pdftoppm adds just .pgm, no page number.
  fs::path out = pdf.parent_path() / (pdf.stem().string() + "_grey");
  run("pdftoppm -f 1 -l 1 -gray -singlefile -r " + std::to_string(dpi) + " -x " + std::to_string(x) + " -y " +
      std::to_string(y) + " -W " + std::to_string(w) + " -H " + std::to_string(h) + " " + quoted(pdf) + " " +
      quoted(out));
  std::istringstream in(read_file(out.string() + ".pgm"));
  std::string magic;
  GreyPicture picture;
  int max = 0;
  in >> magic >> picture.w >> picture.h >> max;
  // Exactly one whitespace byte parts the PGM header from the pixels. Formatted reading would go
  // on to swallow pixels whose value happens to be a space or newline.
  in.get();
  picture.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Makes the size match w * h so dark() can index every pixel. Bytes missing from a short file
  // become 0, which counts as dark.
  picture.pixels.resize(size_t(picture.w) * picture.h);
  return picture;
}

const std::string& test_password() {
  static const std::string password = "correct horse";
  return password;
}

// The identity the app makes, its key file wrapped again with OpenSSL's default rounds: opening
// the app's own file costs those many rounds on every signature, and the tests sign often.
fs::path quick_identity(const NewCertificate& wanted) {
  std::string pass = "pass:" + wanted.password;
  // Made anew for each build of the tests, whose app code may make other certificates.
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Path, size and modification time stand for the build, so a relinked test binary gives a
  // different text.
  std::string build = self.string() + " " + std::to_string(fs::file_size(self, ec)) + " " +
                      std::to_string(fs::last_write_time(self, ec).time_since_epoch().count());
  std::string source = build + "\ntest identity\n" + wanted.name + "\n" + wanted.email + "\n" + std::to_string(wanted.years) +
                       "\n" + std::to_string(wanted.key_bits) + "\n" + pass;
  return cached_fixture("openssl", source, ".pfx", [&](const fs::path& work) {
    create_certificate(wanted, work / "made.pfx", work / "made.cer");
    fs::path pem = work / "both.pem", quick = work / "quick.pfx";
    // The PEM in between holds the key unencrypted (-nodes), which lets the export below wrap it
    // afresh.
    run("openssl pkcs12 -nodes -in " + quoted(work / "made.pfx") + " -passin '" + pass + "' -out " + quoted(pem));
    run("openssl pkcs12 -export -in " + quoted(pem) + " -name '" + wanted.name +
        "' -keypbe AES-256-CBC -certpbe AES-256-CBC -macalg sha256 -iter 2048 -passout '" + pass + "' -out " + quoted(quick));
    // An export that wrote nothing is reported as an empty path, not as the name of a file that
    // isn't there.
    return fs::exists(quick) ? quick : fs::path();
  });
}

std::string certificate_der(const fs::path& pfx, const std::string& password) {
  Identity identity = open_identity(pfx, password);
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, so it is released with
  // OPENSSL_free once copied.
  int n = i2d_X509(identity.cert.get(), &der);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return bytes;
}

void make_test_identity(const std::string& name) {
  NewCertificate wanted;
  wanted.name = name;
  wanted.email = "ann@example.org";
  wanted.password = test_password();
  wanted.key_bits = 2048;
  fs::path pfx = quick_identity(wanted);
  fs::create_directories(default_pfx().parent_path());
  // Overwriting lets a test switch to another name and back again.
  fs::copy_file(pfx, default_pfx(), fs::copy_options::overwrite_existing);
  fs::permissions(default_pfx(), fs::perms::owner_read | fs::perms::owner_write);
  // Taken from the same .pfx, so the certificate that nss_db trusts is the one that signs.
  write_bytes(default_cer(), certificate_der(pfx, wanted.password));
}

fs::path nss_db(const fs::path& folder, const fs::path& cer) {
  // Hashing the certificate's path, not its contents, keeps databases for different certificates
  // apart within one folder.
  fs::path db = folder / ("nss" + std::to_string(std::hash<std::string>()(cer.string())));
  fs::create_directories(db);
  run("certutil -N -d sql:" + quoted(db) + " --empty-password");
  // P marks the certificate as a trusted peer, accepted for itself without a chain to an
  // authority.
  if (!cer.empty()) run("certutil -A -d sql:" + quoted(db) + " -n signer -t P,P,P -i " + quoted(cer));
  return db;
}

std::string pdfsig(const fs::path& pdf, const fs::path& db) {
  return run("pdfsig -no-ocsp -nssdir sql:" + quoted(db) + " " + quoted(pdf)).output;
}

std::string dumped_cms(const fs::path& pdf, int n) {
  fs::path folder = pdf.parent_path() / "dump";
  fs::create_directories(folder);
  fs::path copy = folder / "d.pdf";
  fs::copy_file(pdf, copy, fs::copy_options::overwrite_existing);
  // pdfsig writes its dumps to the current folder, hence the cd.
  run("cd " + quoted(folder) + " && pdfsig -nocert -dump d.pdf");
  // pdfsig numbers its dumps from 0 and callers count from 1: n = 1 reads d.pdf.sig0.
  return read_file(folder / ("d.pdf.sig" + std::to_string(n - 1)));
}

}  // namespace oz::test

#include "document/mupdf/mu_handles.h"

namespace oz::test {

fs::path foreign_signed(const fs::path& input, const fs::path& output, const std::string& cn) {
  fs::path db = output.parent_path() / "foreign_nss";
  fs::create_directories(db);
  // certutil takes its key seed from this file instead of waiting for typed keys.
  write_bytes(db / "noise", std::string(64, 'x') + output.string());
  run("certutil -N -d sql:" + quoted(db) + " --empty-password");
  run("certutil -S -d sql:" + quoted(db) + " -n foreign -s 'CN=" + cn + ",O=Acme' -x -t CT,C,C -k rsa -g 2048 -z " +
      quoted(db / "noise") + " -v 12");
  run("pdfsig -nssdir sql:" + quoted(db) + " -add-signature -nick foreign -new-signature-field-name Foreign " +
      quoted(input) + " " + quoted(output));
  return output;
}

void append_annotation(const fs::path& pdf) {
  std::string name = pdf.string();
  mu_try([&](fz_context* ctx) noexcept {
    pdf_document* doc = nullptr;
    pdf_page* page = nullptr;
    // fz_try is built on setjmp; without fz_var, values assigned inside the block could be lost by
    // the time the cleanup reads them.
    fz_var(doc);
    fz_var(page);
    fz_try(ctx) {
      doc = pdf_open_document(ctx, name.c_str());
      page = pdf_load_page(ctx, doc, 0);
      pdf_annot* note = pdf_create_annot(ctx, page, PDF_ANNOT_TEXT);
      pdf_set_annot_contents(ctx, note, "added later");
      pdf_update_annot(ctx, note);
      pdf_drop_annot(ctx, note);
      pdf_write_options opts = pdf_default_write_options;
      // Appends the change to the same file instead of rewriting it, so the bytes an earlier
      // signature covers stay as they were.
      opts.do_incremental = 1;
      pdf_save_document(ctx, doc, name.c_str(), &opts);
    }
    fz_always(ctx) {
      fz_drop_page(ctx, page ? &page->super : nullptr);
      pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

}  // namespace oz::test
