/* The floor of the relay benchmark: the least a relay can do on Linux. One thread on epoll
 * reads a game-state post, frames it once as a WebSocket text message
 * {"type":"state","state":{"raw":<body>}} and writes that same buffer to every subscriber,
 * then answers the post. No JSON, no token check, no queue per subscriber (subscriber
 * sockets are written blocking): only the system calls that any relay has to make.
 * Prints the same two start lines as tavrel, so the benchmark starts it the same way. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

/* Runs one epoll loop on loopback that takes HTTP posts and fans each body out to the WebSocket
   subscribers. Bytes that main reads collect in a connection's buffer; serve cuts whole requests
   from it and either turns the connection into a subscriber or hands the post's body to relay,
   which writes one frame to the subscribers before the poster gets its 200. The subscriber table
   and the frame buffer are plain statics without a lock, so all of this has to stay on one thread.
   Descriptors are closed in close_conn, which first takes them out of the table, so a number the
   kernel reuses cannot receive an old subscriber's frames. */
enum { kMaxSubscribers = 1024, kMaxBody = 2 * 1024 * 1024 };

/* The first len of cap bytes in buf are received but not yet served. calloc starts buf as null
   with both at zero, and serve moves leftovers to the front, so a request begins at buf[0]. */
struct conn {
  int fd;
  int subscriber;
  char* buf;
  size_t len, cap;
};

/* Dense: the live descriptors are the first subscriber_count entries, in no lasting order. */
static int subscribers[kMaxSubscribers];
static int subscriber_count;
/* Kept between posts and only ever grown, so a steady load stops allocating. */
static char* frame;
static size_t frame_cap;

/* SHA-1 and base64, only for the handshake's accept key. */
static uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

static void sha1(const unsigned char* msg, size_t len, unsigned char out[20]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  /* Room for the message, the 0x80 byte and the 8-byte length, rounded up to whole 64-byte blocks:
     55 bytes still fit in 64, while 56 need 128. */
  size_t total = ((len + 8) / 64 + 1) * 64;
  unsigned char* m = calloc(total, 1);
  memcpy(m, msg, len);
  m[len] = 0x80;
  uint64_t bits = (uint64_t)len * 8;
  /* The length in bits goes big-endian into the last eight bytes, written from the end backwards. */
  for (int i = 0; i < 8; ++i) m[total - 1 - i] = (unsigned char)(bits >> (8 * i));
  for (size_t off = 0; off < total; off += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t)m[off + 4 * i] << 24 | (uint32_t)m[off + 4 * i + 1] << 16 |
             (uint32_t)m[off + 4 * i + 2] << 8 | m[off + 4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20)
        f = (b & c) | (~b & d), k = 0x5A827999;
      else if (i < 40)
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      else if (i < 60)
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      else
        f = b ^ c ^ d, k = 0xCA62C1D6;
      uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  free(m);
  for (int i = 0; i < 20; ++i) out[i] = (unsigned char)(h[i / 4] >> (24 - 8 * (i % 4)));
}

/* Writes four characters per three input bytes and a terminating zero, so the 20-byte digest needs
   29 bytes of out. */
static void base64(const unsigned char* in, size_t len, char* out) {
  static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t o = 0;
  for (size_t i = 0; i < len; i += 3) {
    uint32_t v = (uint32_t)in[i] << 16 | (i + 1 < len ? (uint32_t)in[i + 1] << 8 : 0) |
                 (i + 2 < len ? in[i + 2] : 0);
    out[o++] = t[v >> 18 & 63];
    out[o++] = t[v >> 12 & 63];
    /* A short last group is padded: 20 bytes leave two over, which give three characters and one
       '='. */
    out[o++] = i + 1 < len ? t[v >> 6 & 63] : '=';
    out[o++] = i + 2 < len ? t[v & 63] : '=';
  }
  out[o] = 0;
}

/* Carries on after short writes and interrupts. Any other failure returns -1, including a full
   send buffer on a non-blocking socket. */
static int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w, n -= (size_t)w;
  }
  return 0;
}

/* The value of a header in [head, end), or NULL; *n gets its length. */
static const char* header(const char* head, const char* end, const char* name, size_t* n) {
  size_t nl = strlen(name);
  for (const char* p = head; p && p < end; p = memchr(p, '\n', (size_t)(end - p))) {
    /* After the first round p stands on the newline that ended the previous line. */
    if (*p == '\n') ++p;
    if ((size_t)(end - p) > nl + 1 && strncasecmp(p, name, nl) == 0 && p[nl] == ':') {
      const char* v = p + nl + 1;
      while (*v == ' ') ++v;
      /* The caller's end is the \r of the blank line, so the last header has no \r in range and
         its value runs to end. */
      const char* e = memchr(v, '\r', (size_t)(end - v));
      *n = (size_t)((e ? e : end) - v);
      return v;
    }
  }
  return NULL;
}

/* Fills the gap with the last entry, which is why relay steps its index back after a drop: the
   moved subscriber still has to get the frame. An fd that is not listed changes nothing, so
   close_conn may call this after relay already has. */
static void drop_subscriber(int fd) {
  for (int i = 0; i < subscriber_count; ++i)
    if (subscribers[i] == fd) subscribers[i] = subscribers[--subscriber_count];
}

static void relay(const char* body, size_t n) {
  static const char prefix[] = "{\"type\":\"state\",\"state\":{\"raw\":", suffix[] = "}}";
  size_t payload = sizeof prefix - 1 + n + sizeof suffix - 1;
  /* Ten bytes is the longest header written here: two plus an 8-byte length. */
  if (frame_cap < payload + 10) frame = realloc(frame, frame_cap = payload + 10);
  size_t h = 0;
  frame[h++] = (char)0x81;
  /* The length takes the shortest of three forms; a payload of 300 is written as 126, 1, 44. */
  if (payload < 126) {
    frame[h++] = (char)payload;
  } else if (payload < 65536) {
    frame[h++] = 126;
    frame[h++] = (char)(payload >> 8);
    frame[h++] = (char)payload;
  } else {
    frame[h++] = 127;
    for (int i = 7; i >= 0; --i) frame[h++] = (char)((uint64_t)payload >> (8 * i));
  }
  memcpy(frame + h, prefix, sizeof prefix - 1);
  memcpy(frame + h + sizeof prefix - 1, body, n);
  memcpy(frame + h + sizeof prefix - 1 + n, suffix, sizeof suffix - 1);
  /* A subscriber that fails is left out from now on; epoll reports its end and closes it. */
  for (int i = 0; i < subscriber_count; ++i)
    if (write_all(subscribers[i], frame, h + payload) < 0) drop_subscriber(subscribers[i--]);
}

/* Handles every whole request in the buffer; 0 to keep the connection, -1 to close it. */
static int serve(struct conn* c) {
  static const char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  for (;;) {
    char* end = memmem(c->buf, c->len, "\r\n\r\n", 4);
    /* Headers not complete yet: wait for more, but give up beyond 64 KiB. */
    if (!end) return c->len > 64 * 1024 ? -1 : 0;
    size_t head = (size_t)(end + 4 - c->buf), n = 0;
    if (strncmp(c->buf, "GET /ws ", 8) == 0) {
      const char* key = header(c->buf, end, "Sec-WebSocket-Key", &n);
      /* The limit keeps key plus the 36-byte GUID at 100 bytes or less, within in[128]. */
      if (!key || n > 64) return -1;
      char in[128], accept[32], reply[256];
      memcpy(in, key, n);
      memcpy(in + n, "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", 36);
      unsigned char digest[20];
      sha1((const unsigned char*)in, n + 36, digest);
      base64(digest, 20, accept);
      int r = snprintf(reply, sizeof reply,
                       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n",
                       accept);
      if (subscriber_count == kMaxSubscribers) return -1;
      /* Blocking from here on, so that write_all in relay waits for a full socket instead of
         failing with EAGAIN. */
      fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) & ~O_NONBLOCK);
      if (write_all(c->fd, reply, (size_t)r) < 0) return -1;
      subscribers[subscriber_count++] = c->fd;
      c->subscriber = 1;
      c->len = 0;
      return 0;
    }
    if (strncmp(c->buf, "POST /gsi ", 10) != 0) return -1;
    const char* cl = header(c->buf, end, "Content-Length", &n);
    size_t body = cl ? strtoul(cl, NULL, 10) : 0;
    /* Checked before the sum below, so a huge Content-Length cannot wrap it. */
    if (body > kMaxBody) return -1;
    if (c->len < head + body) return 0;
    relay(c->buf + head, body);
    if (write_all(c->fd, ok, sizeof ok - 1) < 0) return -1;
    /* Bytes of a following request move to the front and the loop tries them at once, since epoll
       would not report data already read. */
    memmove(c->buf, c->buf + head + body, c->len - head - body);
    c->len -= head + body;
  }
}

/* Frees c, so the caller must not touch it afterwards. Closing the descriptor also ends its epoll
   registration. */
static void close_conn(struct conn* c) {
  if (c->subscriber) drop_subscriber(c->fd);
  close(c->fd);
  free(c->buf);
  free(c);
}

int main(void) {
  const char* port_text = getenv("TAVREL_PORT");
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0), one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a = {.sin_family = AF_INET,
                          .sin_port = htons((uint16_t)atoi(port_text ? port_text : "0"))};
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t al = sizeof a;
  /* With port 0 the kernel picks a free port; getsockname puts the real one into a for the start
     line. */
  if (bind(ls, (struct sockaddr*)&a, sizeof a) < 0 || listen(ls, 128) < 0 ||
      getsockname(ls, (struct sockaddr*)&a, &al) < 0) {
    perror("floor_relay");
    return 1;
  }
  printf("listening on 127.0.0.1:%d, harvester on 127.0.0.1:0\nready\n", ntohs(a.sin_port));
  /* Stdout is fully buffered on a pipe, so without the flush a waiting parent would not see the
     lines. */
  fflush(stdout);

  int ep = epoll_create1(0);
  /* A null pointer marks the listener; connections carry their conn. */
  struct epoll_event ev = {.events = EPOLLIN, .data.ptr = NULL};
  epoll_ctl(ep, EPOLL_CTL_ADD, ls, &ev);
  struct epoll_event events[64];
  for (;;) {
    int k = epoll_wait(ep, events, 64, -1);
    for (int i = 0; i < k; ++i) {
      struct conn* c = events[i].data.ptr;
      if (!c) {
        int fd;
        /* Accepts until the queue is empty, which needs the listener to be non-blocking. */
        while ((fd = accept4(ls, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          struct conn* n = calloc(1, sizeof *n);
          n->fd = fd;
          struct epoll_event e = {.events = EPOLLIN | EPOLLRDHUP, .data.ptr = n};
          epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
        }
        continue;
      }
      if (c->subscriber) { /* subscribers only ever send a close here */
        close_conn(c);
        continue;
      }
      /* Leaves at least 64 KiB free for the read; the capacity grows from 0 to 64 KiB, then 192
         KiB. */
      if (c->cap - c->len < 64 * 1024) c->buf = realloc(c->buf, c->cap = c->cap * 2 + 64 * 1024);
      ssize_t r = read(c->fd, c->buf + c->len, c->cap - c->len);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (r <= 0) {
        close_conn(c);
        continue;
      }
      c->len += (size_t)r;
      if (serve(c) < 0) close_conn(c);
    }
  }
}
