// An in-process stand-in for the service's end of the WebSocket, for tests of the client module:
// the test reads what the client sent with `next()` and answers with `reply()`.

export class FakeSocket extends EventTarget {
  readyState = 1;
  #peer;

  constructor(peer) {
    super();
    this.#peer = peer;
  }

  send(text) {
    if (this.readyState !== 1) throw new Error('socket is not open');
    this.#peer.received(text);
  }

  close(code = 1000, reason = '') {
    if (this.readyState === 3) return;
    this.readyState = 3;
    const event = new Event('close');
    Object.assign(event, { code, reason });
    this.dispatchEvent(event);
  }
}

export class FakePeer {
  socket = new FakeSocket(this);
  #sent = [];
  #waiting = [];

  received(text) {
    const message = JSON.parse(text);
    const waiter = this.#waiting.shift();
    if (waiter) waiter(message);
    else this.#sent.push(message);
  }

  /** The next message the client sends (already parsed). */
  next() {
    if (this.#sent.length) return Promise.resolve(this.#sent.shift());
    return new Promise((resolve) => this.#waiting.push(resolve));
  }

  /** Messages the client sent that no `next()` has taken yet. */
  unread() {
    return this.#sent.splice(0);
  }

  /** Delivers messages from the service, in order. */
  reply(...messages) {
    for (const message of messages) {
      const event = new Event('message');
      event.data = typeof message === 'string' ? message : JSON.stringify(message);
      this.socket.dispatchEvent(event);
    }
  }
}
