// The browser view of the console: each window of the program is a panel whose document is built
// here from the tree the server sends (never parsed from HTML), kept up to date by the changes, and
// whose clicks, keys and typing go back to the program. Nothing the documents hold runs as script:
// elements are made with createElement under names a browser gives no behaviour, and event-handler
// attributes are never set.
//
// The page's modules, one concern each: connection.js (the WebSocket, acknowledgements), windows.js
// (panels), documents.js, passwords.js (what the console keeps of a password typed), popups.js,
// painting.js (native windows of elements), scrollbars.js, input.js and desktop.js (message boxes, file
// dialogs, links).
import { connect } from './connection.js';

connect();
