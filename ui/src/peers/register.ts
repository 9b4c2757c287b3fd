// The peer network's place in the frame. It has no screen of its own yet: the hub client
// (hubClient.ts, useHubClient.ts) serves the peer conversation view, which registers here.
export {};
