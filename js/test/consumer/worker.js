// SPDX-License-Identifier: MIT
import 'quorv/worker';
