// GObject-like signals for the stand-ins: connect, disconnect, emit.
export class Signals {
    constructor() {
        this._handlers = new Map();
        this._next = 1;
    }

    connect(name, callback) {
        const id = this._next++;
        this._handlers.set(id, { name, callback });
        return id;
    }

    disconnect(id) {
        if (!this._handlers.delete(id))
            throw new Error(`no handler ${id} is connected`);
    }

    emit(name, ...args) {
        for (const { name: each, callback } of [...this._handlers.values()]) {
            if (each === name)
                callback(this, ...args);
        }
    }

    connectedCount() {
        return this._handlers.size;
    }
}
