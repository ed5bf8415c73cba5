// Declarations of web/vantrel-bridge.js, loaded as a classic script: a global Vantrel.
declare namespace Vantrel {
  /** A value is sent as String(value); null and undefined leave the key out. */
  type ArgValue = string | number | boolean | null | undefined;
  type Args = { readonly [key: string]: ArgValue };
  /** "auto": the message handler when the web view offers one, else navigation. */
  type Path = 'auto' | 'navigation' | 'fast';
  type Route = 'navigation' | 'fast';

  interface Settings {
    path: Path;
    /**
     * Channel turns to wait after each navigation before the next; a whole number >= 1. Unused
     * where the web view says when it has answered a navigation: the next one waits for that.
     */
    turns: number;
    /** Navigations that leave by link click, one after the other, per turn; a whole number >= 1. Unused there too. */
    perTurn: number;
    /** Name of the script message handler (window.webkit.messageHandlers[name]). */
    handler: string;
    /** Called as each command is handed to the web view. */
    onSend: ((address: string, route: Route) => void) | null;
  }

  /** The command's address, scheme://path?key=value&..., each part percent-encoded. */
  function address(scheme: string, path: string, args?: Args): string;
  /** Queues the command and returns its address. */
  function send(scheme: string, path: string, args?: Args): string;
  /** Queues an address built elsewhere, scheme://..., as it is; returns it. */
  function sendAddress(address: string): string;
  /** Sends the command; resolves with the arguments of the next call of the page function reply. */
  function request<T extends unknown[] = unknown[]>(scheme: string, path: string, args: Args | undefined, reply: string): Promise<T>;
  /** Calls handler after every call of the global page function name; returns what removes it. */
  function on(name: string, handler: (...args: any[]) => void): () => void;
  /** Changes the given settings; returns all of them. */
  function configure(settings?: Partial<Settings>): Settings;
  /** Commands sent and not yet handed to the web view. */
  function pending(): number;
  /** Commands handed to the web view, all or by one route. */
  function sent(route?: Route): number;
  /** Resolves once the outbox is empty and the last navigation's turns have run. */
  function drained(): Promise<void>;
}
