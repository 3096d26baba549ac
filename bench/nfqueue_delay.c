// Holds every packet that the kernel queues to it for a fixed time before letting it pass: a delay
// added to a test host's round trips where the kernel has no netem (scripts/check-shared --bench).
// Only the packets' metadata crosses to it, and they pass in the order they came.
//
// Usage: nfqueue_delay MILLISECONDS [QUEUE]   (queue 0 unless given; runs until it is killed)
#define _GNU_SOURCE  // ppoll
// The C library's network headers before the kernel's, which then leave out what they define.
#include <arpa/inet.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

enum { most_held = 1 << 16 };

static struct {
  uint32_t id;
  int64_t due;  // CLOCK_MONOTONIC, nanoseconds
} held[most_held];
static size_t first, end;  // held[first % most_held] .. held[(end - 1) % most_held]
static int64_t delay;

static int64_t now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int on_packet(struct nfq_q_handle* queue, struct nfgenmsg* message, struct nfq_data* data, void* unused) {
  (void)message;
  (void)unused;
  const struct nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
  if (header == NULL) return 0;
  const uint32_t id = ntohl(header->packet_id);
  if (end - first == most_held) return nfq_set_verdict(queue, id, NF_ACCEPT, 0, NULL);  // full: no delay
  held[end % most_held].id = id;
  held[end % most_held].due = now() + delay;
  ++end;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: nfqueue_delay MILLISECONDS [QUEUE]\n");
    return 2;
  }
  delay = (int64_t)(atof(argv[1]) * 1e6);
  const int queue_number = argc > 2 ? atoi(argv[2]) : 0;
  struct nfq_handle* handle = nfq_open();
  struct nfq_q_handle* queue = handle == NULL ? NULL : nfq_create_queue(handle, queue_number, on_packet, NULL);
  if (queue == NULL || nfq_set_mode(queue, NFQNL_COPY_META, 0) < 0) {
    fprintf(stderr, "nfqueue_delay: cannot bind queue %d\n", queue_number);
    return 1;
  }
  nfq_set_queue_maxlen(queue, most_held);
  // Should it fall behind, the kernel lets packets pass rather than drop them.
  nfq_set_queue_flags(queue, NFQA_CFG_F_FAIL_OPEN, NFQA_CFG_F_FAIL_OPEN);
  // The caller waits for this line before it sends packets here.
  fprintf(stderr, "nfqueue_delay: queue %d, %s ms\n", queue_number, argv[1]);
  const int fd = nfq_fd(handle);
  static char buffer[1 << 16];
  for (;;) {
    struct timespec wait = {0, 0};
    if (first != end) {
      const int64_t left = held[first % most_held].due - now();
      if (left > 0) {
        wait.tv_sec = left / 1000000000;
        wait.tv_nsec = left % 1000000000;
      }
    }
    struct pollfd ready = {fd, POLLIN, 0};
    if (ppoll(&ready, 1, first != end ? &wait : NULL, NULL) > 0 && (ready.revents & POLLIN) != 0) {
      // Every message that waits, each stamped as it is read.
      for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) break;  // nothing more now, or ENOBUFS (the kernel let some pass)
        nfq_handle_packet(handle, buffer, (int)got);
      }
    }
    for (const int64_t at = now(); first != end && held[first % most_held].due <= at; ++first) {
      nfq_set_verdict(queue, held[first % most_held].id, NF_ACCEPT, 0, NULL);
    }
  }
}
