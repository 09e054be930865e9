// The DataFile stream: one reader over plain files, archive members and
// gzip-compressed data, and a thin writer over plain files.
//
// [SECTION] Stream record
// [SECTION] gzip header and inflating
// [SECTION] Reading
// [SECTION] Writing
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/data_file.h"
#include "core/log.h"

// ---------------------------------------------------------------------------
// [SECTION] Stream record
// ---------------------------------------------------------------------------

namespace {
constexpr int kInflateInput = 16384; // compressed bytes read per block
constexpr int kInflateOutput = 1024; // inflated bytes handed out per refill
} // namespace

struct DataFile {
  FILE *file = nullptr;
  int64_t base = 0;     // offset of the data in the file, bytes
  int64_t limit = -1;   // bytes readable from base; -1 = up to the end of the file
  int64_t taken = 0;    // bytes taken from the underlying data (read ahead included)
  int64_t position = 0; // bytes delivered to the caller so far
  int pushed = -1;      // the character data_peek looked at, -1 when none
  bool compressed = false;

  // Inflating (compressed data only).
  z_stream z{};
  bool inflating = false;       // inflateInit2 succeeded; inflateEnd is due
  int64_t remaining_in = -1;    // compressed bytes left in the member; -1 = to end of file
  bool stream_end = false;      // no more inflated data will come
  int out_pos = 0, out_len = 0; // unread part of out
  unsigned char in[kInflateInput];
  unsigned char out[kInflateOutput];
};

namespace {

void stream_free(DataFile *f) {
  if (f->inflating) inflateEnd(&f->z);
  if (f->file) fclose(f->file);
  delete f;
}

// ---------------------------------------------------------------------------
// [SECTION] gzip header and inflating
// ---------------------------------------------------------------------------

// One byte of the compressed member, never past its end.
int member_byte(DataFile *f) {
  if (f->remaining_in == 0) return -1;
  int c = getc(f->file);
  if (c == EOF) return -1;
  if (f->remaining_in > 0) f->remaining_in--;
  return c;
}

bool skip_member_bytes(DataFile *f, int n) {
  for (int i = 0; i < n; i++)
    if (member_byte(f) < 0) return false;
  return true;
}

bool skip_zero_terminated(DataFile *f) {
  for (;;) {
    int c = member_byte(f);
    if (c < 0) return false;
    if (c == 0) return true;
  }
}

// The gzip header: magic 31 139, method 8, flags below 32, six bytes of time,
// extra flags and system, then the optional fields the flags announce, in
// the order the format puts them. Every field must end inside the member.
bool read_gzip_header(DataFile *f) {
  enum { kHeaderCrc = 2, kExtra = 4, kName = 8, kComment = 16 };
  if (member_byte(f) != 31 || member_byte(f) != 139 || member_byte(f) != 8) return false;
  int flags = member_byte(f);
  if (flags < 0 || flags >= 32) return false;
  if (!skip_member_bytes(f, 6)) return false;
  if (flags & kExtra) {
    int lo = member_byte(f), hi = member_byte(f);
    if (lo < 0 || hi < 0) return false;
    if (!skip_member_bytes(f, lo | hi << 8)) return false;
  }
  if ((flags & kName) && !skip_zero_terminated(f)) return false;
  if ((flags & kComment) && !skip_zero_terminated(f)) return false;
  if ((flags & kHeaderCrc) && !skip_member_bytes(f, 2)) return false;
  return true;
}

// Refills the output buffer. False when the deflate stream has ended, the
// member's bytes are used up or the data is corrupt; the trailer after the
// deflate stream is never read.
bool inflate_more(DataFile *f) {
  f->out_pos = f->out_len = 0;
  while (!f->stream_end) {
    bool input_left = true;
    if (f->z.avail_in == 0) {
      size_t want = kInflateInput;
      if (f->remaining_in >= 0 && f->remaining_in < int64_t(want)) want = size_t(f->remaining_in);
      size_t got = want ? fread(f->in, 1, want, f->file) : 0;
      if (f->remaining_in >= 0) f->remaining_in -= int64_t(got);
      f->z.next_in = f->in;
      f->z.avail_in = uInt(got);
      input_left = got > 0;
    }
    uInt before_in = f->z.avail_in;
    f->z.next_out = f->out;
    f->z.avail_out = kInflateOutput;
    int r = inflate(&f->z, Z_NO_FLUSH);
    f->out_len = kInflateOutput - int(f->z.avail_out);
    if (r == Z_STREAM_END) {
      f->stream_end = true;
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      log_print("Compressed data is corrupt (%s); reading stops there\n",
                f->z.msg ? f->z.msg : "inflate error");
      f->stream_end = true;
    } else if (f->out_len == 0 && (!input_left || f->z.avail_in == before_in)) {
      // No output and no progress: the member ends before the deflate stream does.
      f->stream_end = true;
    }
    if (f->out_len > 0) return true;
  }
  return false;
}

// The next byte of the data, with no regard to the pushed-back character.
int raw_next(DataFile *f) {
  if (f->compressed) {
    if (f->out_pos >= f->out_len && !inflate_more(f)) return -1;
    f->taken++;
    return f->out[f->out_pos++];
  }
  if (f->limit >= 0 && f->taken >= f->limit) return -1;
  int c = getc(f->file);
  if (c == EOF) return -1;
  f->taken++;
  return c;
}

} // namespace

DataFile *data_open_stream(FILE *file, int64_t offset, int64_t size, bool compressed) {
  if (!file) return nullptr;
  if (offset < 0 || size < -1) {
    fclose(file);
    return nullptr;
  }
  DataFile *f = new (std::nothrow) DataFile;
  if (!f) {
    fclose(file);
    return nullptr;
  }
  f->file = file;
  f->base = offset;
  f->compressed = compressed;
  if (offset != 0 && fseeko(file, off_t(offset), SEEK_SET) != 0) {
    stream_free(f);
    return nullptr;
  }
  if (!compressed) {
    f->limit = size;
    return f;
  }
  // Compressed data has no limit of its own: the member size bounds the
  // compressed bytes instead.
  f->remaining_in = size;
  if (!read_gzip_header(f) || inflateInit2(&f->z, -15) != Z_OK) {
    stream_free(f);
    return nullptr;
  }
  f->inflating = true;
  return f;
}

void data_close(DataFile *file) {
  if (file) stream_free(file);
}

// ---------------------------------------------------------------------------
// [SECTION] Reading
// ---------------------------------------------------------------------------

int data_getc(DataFile *file) {
  if (!file) return -1;
  int c;
  if (file->pushed >= 0) {
    c = file->pushed;
    file->pushed = -1;
  } else {
    c = raw_next(file);
  }
  if (c >= 0) file->position++;
  return c;
}

int data_peek(DataFile *file) {
  if (!file) return -1;
  if (file->pushed < 0) file->pushed = raw_next(file);
  return file->pushed;
}

char *data_read_line(DataFile *file, char *buffer, int n) {
  // With room for the zero only, nothing could ever be read: refuse rather
  // than hand a caller's loop an endless run of empty lines.
  if (!file || !buffer || n < 2) return nullptr;
  int len = 0;
  while (len < n - 1) {
    int c = data_getc(file);
    if (c < 0) break;
    buffer[len++] = char(c);
    if (c == '\n') break;
  }
  if (len == 0) return nullptr;
  buffer[len] = 0;
  return buffer;
}

size_t data_read(DataFile *file, void *buffer, size_t n) {
  if (!file || !buffer) return 0;
  unsigned char *out = static_cast<unsigned char *>(buffer);
  size_t done = 0;
  if (n > 0 && file->pushed >= 0) {
    out[done++] = (unsigned char)file->pushed;
    file->pushed = -1;
  }
  if (file->compressed) {
    while (done < n) {
      if (file->out_pos >= file->out_len && !inflate_more(file)) break;
      size_t k = size_t(file->out_len - file->out_pos);
      if (k > n - done) k = n - done;
      memcpy(out + done, file->out + file->out_pos, k);
      file->out_pos += int(k);
      file->taken += int64_t(k);
      done += k;
    }
  } else if (done < n) {
    size_t want = n - done;
    if (file->limit >= 0) {
      int64_t left = file->limit - file->taken;
      if (left <= 0)
        want = 0;
      else if (int64_t(want) > left)
        want = size_t(left);
    }
    size_t got = want ? fread(out + done, 1, want, file->file) : 0;
    file->taken += int64_t(got);
    done += got;
  }
  file->position += int64_t(done);
  return done;
}

int data_read_int(DataFile *file) {
  int value;
  if (data_scanf(file, "%d", &value) != 1) return INT32_MIN;
  return value;
}

void data_skip_comments(DataFile *file) {
  for (;;) {
    int c = data_peek(file);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      data_getc(file);
    } else if (c == '#') {
      do
        c = data_getc(file);
      while (c >= 0 && c != '\n');
    } else {
      return;
    }
  }
}

bool data_seek(DataFile *file, long pos) {
  if (!file || file->compressed || pos < 0) return false;
  if (file->limit >= 0 && pos >= file->limit) return false;
  if (fseeko(file->file, off_t(file->base + pos), SEEK_SET) != 0) return false;
  file->pushed = -1;
  file->taken = pos;
  file->position = pos;
  return true;
}

long data_tell(DataFile *file) {
  return file ? long(file->position) : -1;
}

int64_t data_remaining(DataFile *file) {
  if (!file || file->compressed) return -1;
  int64_t size = file->limit;
  if (size < 0) {
    struct stat st;
    const int fd = fileno(file->file);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    size = int64_t(st.st_size) - file->base;
  }
  return std::max<int64_t>(0, size - file->position);
}

// ---------------------------------------------------------------------------
// [SECTION] Writing
// ---------------------------------------------------------------------------
// Writes go straight to the C file; a stream opened for reading only fails
// them through the C library, and compressed data is never written.

bool data_putc(DataFile *file, int c) {
  if (!file || file->compressed || fputc(c, file->file) == EOF) return false;
  file->position++;
  return true;
}

bool data_puts(DataFile *file, const char *text) {
  if (!file || !text) return false;
  size_t n = strlen(text);
  return data_write(file, text, n) == n;
}

size_t data_write(DataFile *file, const void *buffer, size_t n) {
  if (!file || !buffer || file->compressed) return 0;
  size_t done = fwrite(buffer, 1, n, file->file);
  file->position += int64_t(done);
  return done;
}

int data_printf(DataFile *file, const char *format, ...) {
  if (!file || !format || file->compressed) return -1;
  va_list args;
  va_start(args, format);
  int n = vfprintf(file->file, format, args);
  va_end(args);
  if (n > 0) file->position += n;
  return n;
}

bool data_flush(DataFile *file) {
  return file && !file->compressed && fflush(file->file) == 0;
}
