/* The stdio ceiling: a stand-in for `zarn-mcp serve --stdio` that does no work. It answers each
 * request line at once with a reply of exactly the size the program gives to the same request, in
 * one write, so that the load driver run against it shows how fast a client can go through the
 * pipes alone.
 *
 * Usage: echo_ceiling TABLE
 * TABLE holds one line per request kind: "<size> <request text after `"id":N,`>", where <size> is
 * the length of the program's reply line without its id and its line feed (bench/stdio_load
 * writes it in its `sizes` mode). A line without an id is a notification and gets no reply; a
 * request the table does not name gets the smallest reply, {"jsonrpc":"2.0","id":N,"result":{}}. */

#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

static const char kPrefix[] = "{\"jsonrpc\":\"2.0\",\"id\":";
static const char kResultOpen[] = ",\"result\":{";
static const char kResultClose[] = "}}\n";
/* Prefix, id of one digit and the empty result: the shortest reply there is. */
#define SMALLEST_BASE ((sizeof kPrefix - 1) + (sizeof kResultOpen - 1) + 2)

struct kind {
  char *request; /* request text after the id's comma */
  size_t request_len;
  char *tail; /* everything after the id: result, padding blanks, line feed */
  size_t tail_len;
};

static struct kind *kinds;
static size_t kind_count;
static struct kind fallback;

static void die(const char *what) {
  fprintf(stderr, "echo_ceiling: %s: %s\n", what, strerror(errno));
  exit(1);
}

/* Builds the fixed tail for replies of `base` bytes plus the id. Padding goes inside the result
 * object as blanks, so the reply stays one valid JSON object. */
static void make_tail(struct kind *k, size_t base) {
  if (base < SMALLEST_BASE) base = SMALLEST_BASE;
  size_t pad = base - SMALLEST_BASE;
  k->tail_len = (sizeof kResultOpen - 1) + pad + (sizeof kResultClose - 1);
  k->tail = malloc(k->tail_len);
  if (!k->tail) die("malloc");
  char *p = k->tail;
  memcpy(p, kResultOpen, sizeof kResultOpen - 1);
  p += sizeof kResultOpen - 1;
  memset(p, ' ', pad);
  p += pad;
  memcpy(p, kResultClose, sizeof kResultClose - 1);
}

static void read_table(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) die(path);
  char *line = NULL;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) > 0) {
    if (line[n - 1] == '\n') line[--n] = '\0';
    char *space = strchr(line, ' ');
    if (!space) continue;
    kinds = realloc(kinds, (kind_count + 1) * sizeof *kinds);
    if (!kinds) die("realloc");
    struct kind *k = &kinds[kind_count++];
    k->request = strdup(space + 1);
    if (!k->request) die("strdup");
    k->request_len = strlen(k->request);
    make_tail(k, strtoul(line, NULL, 10));
  }
  free(line);
  fclose(f);
}

static const struct kind *find_kind(const char *request, size_t len) {
  for (size_t i = 0; i < kind_count; i++)
    if (kinds[i].request_len == len && memcmp(kinds[i].request, request, len) == 0)
      return &kinds[i];
  return &fallback;
}

/* One writev per reply: the client sees each reply as soon as it is complete, as it would from a
 * server that flushes after every frame. A blocking pipe only returns short on a signal. */
static void write_reply(const char *id, size_t id_len, const struct kind *k) {
  struct iovec iov[3] = {
      {(void *)kPrefix, sizeof kPrefix - 1},
      {(void *)id, id_len},
      {k->tail, k->tail_len},
  };
  struct iovec *v = iov;
  int left = 3;
  while (left > 0) {
    ssize_t n = writev(STDOUT_FILENO, v, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      die("write");
    }
    while (left > 0 && (size_t)n >= v->iov_len) {
      n -= (ssize_t)v->iov_len;
      v++;
      left--;
    }
    if (left > 0) {
      v->iov_base = (char *)v->iov_base + n;
      v->iov_len -= (size_t)n;
    }
  }
}

static void answer(char *line, size_t len) {
  while (len > 0 && line[len - 1] == '\r') len--;
  static const char kId[] = "\"id\":";
  char *id = memmem(line, len, kId, sizeof kId - 1);
  if (!id) return;
  id += sizeof kId - 1;
  char *end = memchr(id, ',', len - (size_t)(id - line));
  if (!end) return;
  const struct kind *k = find_kind(end + 1, len - (size_t)(end + 1 - line));
  write_reply(id, (size_t)(end - id), k);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: echo_ceiling TABLE\n");
    return 2;
  }
  read_table(argv[1]);
  make_tail(&fallback, SMALLEST_BASE);

  size_t cap = 1 << 16, begin = 0, end = 0;
  char *buf = malloc(cap);
  if (!buf) die("malloc");
  for (;;) {
    char *nl;
    while ((nl = memchr(buf + begin, '\n', end - begin)) != NULL) {
      answer(buf + begin, (size_t)(nl - (buf + begin)));
      begin = (size_t)(nl - buf) + 1;
    }
    if (begin > 0) {
      memmove(buf, buf + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    if (end == cap) {
      cap *= 2;
      buf = realloc(buf, cap);
      if (!buf) die("realloc");
    }
    ssize_t n = read(STDIN_FILENO, buf + end, cap - end);
    if (n < 0) {
      if (errno == EINTR) continue;
      die("read");
    }
    if (n == 0) break;
    end += (size_t)n;
  }
  if (end > 0) answer(buf, end);
  return 0;
}
