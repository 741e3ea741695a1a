// A stream buffer that stands between a stream and the buffer it wrote to,
// for what looks at or changes the bytes on their way (the console's colours,
// the reason a write failed): unbuffered, each write reaches write(), and a
// flush reaches the buffer behind.
#ifndef KIVCAM_HOST_REPORT_STREAM_FILTER_H
#define KIVCAM_HOST_REPORT_STREAM_FILTER_H

#include <streambuf>

namespace kivhost {

class StreamFilter : public std::streambuf {
 public:
  explicit StreamFilter(std::streambuf* target) : target_(target) {}

 protected:
  // Passes size bytes of text on to target(); answers how many were taken.
  virtual std::streamsize write(const char* text, std::streamsize size) = 0;

  std::streambuf* target() const { return target_; }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return write(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    return write(text, size);
  }
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_REPORT_STREAM_FILTER_H
