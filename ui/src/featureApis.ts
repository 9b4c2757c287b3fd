// The values features share with the screens of other features where no provider hands them down
// (the empty model catalogue, no wallet connection, an empty voice library). The program loads
// them with the features; the unit tests' setup loads them too, so that a screen tested alone reads
// them as it does in the program.
import './conversations/chatParts';
import './models/catalogueApi';
import './voice/libraryApi';
import './wallet/connectionApi';
import './wallet/unfinishedBroadcasts';
